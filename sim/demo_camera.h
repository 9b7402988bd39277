#pragma once

#include "sim/virtual_camera.h"

namespace pelmar::sim {

// Gives the demo's virtual camera the state a typical PTZ camera has after
// power-up, so that "Connect" reads back a plausible value for every row of
// the example command file: a new user's first sweep shows the panel working.
// (`pelmar-camera --style no-ir-cut` shows how a refused inquiry looks.)
void SeedDemoCamera(VirtualCamera& camera);

}  // namespace pelmar::sim
