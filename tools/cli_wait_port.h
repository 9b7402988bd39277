#pragma once

#include <chrono>

#include "panel/lost_port.h"

namespace pelmar::tools {

// "wait-port": while the panel's port has lost its device, looks for it as
// often as pelmar-cli's host looks for devices, and no longer than `limit`
// or a stop signal allows, opening it again once it is back. Nothing wakes
// the program while the device is there.
void WaitForLostPort(panel::LostPort& lost, std::chrono::steady_clock::duration limit);

}  // namespace pelmar::tools
