#pragma once

#include "sim/virtual_camera.h"

namespace pelmar::sim {

// Gives the demo's virtual camera the state a typical PTZ camera has after
// power-up, so that "Connect" reads back plausible values for the example
// command file, and one that it refuses, as real cameras lacking a function do.
void SeedDemoCamera(VirtualCamera& camera);

}  // namespace pelmar::sim
