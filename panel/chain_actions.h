#pragma once

#include <cstdint>
#include <string_view>

#include "link/visca_link.h"
#include "panel/panel_access.h"

namespace pelmar::panel {

// The daisy chain's two actions, for any window's menu and the scripted
// panel: broadcast the Address Set (cameras take addresses 1 to N in
// cabling order) or the IF_Clear, and report what came back in a box.
class ChainActions {
 public:
  // The Address Sets the chain answered, and where the link's count of
  // Network Changes stood at the latest: those seen up to it came before
  // these addresses.
  struct AddressSets {
    std::uint64_t answered = 0;
    std::uint64_t networkChangesSeen = 0;
  };

  explicit ChainActions(PanelAccess& panel) : panel_(panel) {}
  ChainActions(const ChainActions&) = delete;
  ChainActions& operator=(const ChainActions&) = delete;

  // True when the chain answered.
  bool OnSetCameraAddresses();
  bool OnClearCameraInterfaces();

  const AddressSets& addressSets() const { return addressSets_; }

 private:
  // An open port that may lead to a chain; otherwise says why not.
  bool ChainReachableOrSay();
  // The box for a broadcast that did not come back as asked (`name`: the
  // broadcast as the boxes call it).
  void ShowBroadcastFailure(const link::BroadcastResult& result, std::string_view name);

  PanelAccess& panel_;
  AddressSets addressSets_;
};

}  // namespace pelmar::panel
