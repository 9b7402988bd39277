#pragma once

#include "model/command_slot.h"

namespace pelmar::testing {

// Zoom direct: a range slider 01 04 47, value in four digit bytes, with an
// inquiry 09 04 47.
inline model::CommandSlot ZoomSlot() {
  model::CommandSlot zoom;
  zoom.numCmdBytes = 3;
  zoom.numInqBytes = 3;
  zoom.cmdBytes = {0x01, 0x04, 0x47, 0, 0};
  zoom.width = 4;
  zoom.numValues = 16385;
  zoom.type = 1;
  return zoom;
}

// Power on: a button 01 04 00 with the value 02.
inline model::CommandSlot PowerOnButton() {
  model::CommandSlot power;
  power.numCmdBytes = 3;
  power.cmdBytes = {0x01, 0x04, 0x00, 0, 0};
  power.numValues = 1;
  power.values[0] = 0x02;
  return power;
}

}  // namespace pelmar::testing
