#pragma once

#include <span>

#include "sim/camera_logic.h"

namespace pelmar::sim {

// One value the demo camera holds: what it answers to an inquiry.
struct DemoSetting {
  Bytes inquiry;  // the inquiry's bytes after 0x09
  Bytes value;
};

// The state a typical PTZ camera has after power-up, so that "Connect" reads
// back a plausible value for every row of the example command file: a new
// user's first sweep shows the panel working. (`pelmar-camera --style
// no-ir-cut` shows how a refused inquiry looks.)
std::span<const DemoSetting> DemoCameraSettings();

// Gives a camera (the Linux virtual camera, or the reply logic that the
// Windows demo serves) the demo's state.
template <typename Camera>
void SeedDemoCamera(Camera& camera) {
  for (const DemoSetting& s : DemoCameraSettings()) camera.SetInquiryValue(s.inquiry, s.value);
}

}  // namespace pelmar::sim
