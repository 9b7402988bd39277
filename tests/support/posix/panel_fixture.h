#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "panel/control_ids.h"
#include "sim/posix/virtual_camera.h"
#include "support/panel_fixture.h"
#include "support/posix/camera_ports.h"

namespace pelmar::testing {

// A station on a recording view (StationFixture); the virtual camera comes
// when a test asks, on the fixture's transport.
class PanelFixture : public StationFixture {
 protected:
  // Starts a camera on the fixture's transport and presses "Open" on it.
  void StartCamera(sim::Behaviour behaviour = {}) {
    camera = MakeCamera(transport, behaviour);
    view.texts[panel::kPortBox] = camera->portText();
    Act([&] { panel.OnOpen(); });
  }

  sim::Transport transport = sim::Transport::Pty;
  std::unique_ptr<sim::VirtualCamera> camera;
};

// The same panel tests on every transport: the serial line (a pty) and the
// three network forms on loopback.
class TransportPanelFixture : public PanelFixture,
                              public ::testing::WithParamInterface<sim::Transport> {
 protected:
  void SetUp() override {
    transport = GetParam();
    PanelFixture::SetUp();
  }
};

inline std::string TransportTestName(const ::testing::TestParamInfo<sim::Transport>& info) {
  return TransportName(info.param);
}

}  // namespace pelmar::testing
