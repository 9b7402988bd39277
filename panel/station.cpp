/*
 * Hands the panel its port-loss handler and passes StartUp on to the members.
 */
#include "panel/station.h"

namespace pelmar::panel {

Station::Station(PanelView& view) : panel(view) {
  panel.SetPortLoss(&lostPort);
}

void Station::StartUp() {
  lostPort.StartUp();
  finder.StartUp();
  networkChange.StartUp();
  panel.StartUp();
}

}  // namespace pelmar::panel
