#pragma once

#include <exception>
#include <utility>

#include "panel/action_boundary.h"
#include "panel/camera_finder.h"
#include "panel/chain_actions.h"
#include "panel/lost_port.h"
#include "panel/network_change_question.h"
#include "panel/panel.h"
#include "panel/panel_view.h"

namespace pelmar::panel {

// Everything behind one window: the panel with the template's own controls
// and the features beside it, each owning its state and reaching the panel
// only as a PanelAccess. A front end owns one and runs every operator
// action on it through RunPanelAction. A new feature is a member here.
class Station {
 public:
  explicit Station(PanelView& view);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The state a freshly created window shows (Panel::StartUp), and nothing
  // opened, lost, searched or addressed before.
  void StartUp();

  Panel panel;
  LostPort lostPort{panel};
  ChainActions chain{panel};
  CameraFinder finder{panel, lostPort};
  NetworkChangeQuestion networkChange{panel, chain};
};

// Runs one step of an operator action on `station` as RunAction does, then
// hands the port failure that ended it, if one did, to the lost port.
template <typename Action>
void RunPanelStep(Station& station, Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (const transport::CSerialException& error) {
    ReportActionFailure(station.panel.messages(), &error);
    station.lostPort.OnPortFailure(error);
  } catch (const std::exception&) {
    ReportActionFailure(station.panel.messages(), nullptr);
  }
}

// Runs one operator action on `station`: the action, then, once it is over
// and never inside it, the question a Network Change it saw may call for.
template <typename Action>
void RunPanelAction(Station& station, Action&& action) noexcept {
  RunPanelStep(station, std::forward<Action>(action));
  RunPanelStep(station, [&] { station.networkChange.OfferAddressSetAfterNetworkChange(); });
}

}  // namespace pelmar::panel
