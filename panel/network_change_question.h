#pragma once

#include <cstdint>

#include "panel/chain_actions.h"
#include "panel/panel_access.h"

namespace pelmar::panel {

// The question a Network Change calls for once the operator has set the
// cameras' addresses: the chain has changed, so set them again?
class NetworkChangeQuestion {
 public:
  NetworkChangeQuestion(PanelAccess& panel, ChainActions& chain) : panel_(panel), chain_(chain) {}
  NetworkChangeQuestion(const NetworkChangeQuestion&) = delete;
  NetworkChangeQuestion& operator=(const NetworkChangeQuestion&) = delete;

  // No addresses set yet, and every Network Change seen so far told.
  void StartUp();

  // Called once each operator action is over (RunPanelAction does): when
  // the operator has set the cameras' addresses and a Network Change has
  // been seen since, asks once whether to set them again, and Yes does so as
  // the operator's own action would. Not asked again until addresses have
  // been set once more. Never asked while a stop is asked for, nor with the
  // port closed, where setting addresses could only fail.
  void OfferAddressSetAfterNetworkChange();

 private:
  // Takes in an Address Set the chain answered since the last look.
  void NoteAddressSets();

  PanelAccess& panel_;
  ChainActions& chain_;
  // The chain's count of answered Address Sets when last looked at.
  std::uint64_t addressSetsNoted_ = 0;
  // Set Camera Addresses was answered, and no question about a Network
  // Change has been asked since.
  bool addressesSet_ = false;
  // The link's count of Network Changes when last looked at: more since is
  // a burst not yet told.
  std::uint64_t networkChangesTold_ = 0;
};

}  // namespace pelmar::panel
