#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "sim/posix/virtual_camera.h"
#include "support/fake_panel_view.h"
#include "support/posix/camera_ports.h"
#include "support/temp_file.h"

namespace pelmar::testing {

// A panel started up on a recording view, with helpers for the operator's
// actions; the virtual camera and the command file come when a test asks.
class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    view.texts[panel::kAddressBox] = "1";
    view.texts[panel::kSpeedBox] = "9600";
    station.StartUp();
  }

  template <typename Action>
  void Act(Action action) {
    panel::RunAction(view, action);
  }

  // Starts a camera on the fixture's transport and presses "Open" on it.
  void StartCamera(sim::Behaviour behaviour = {}) {
    camera = MakeCamera(transport, behaviour);
    view.texts[panel::kPortBox] = camera->portText();
    Act([&] { panel.OnOpen(); });
  }

  // Chooses a command file with this content in "...".
  void Load(const std::string& content) {
    file = std::make_unique<TempFile>(content);
    view.nextChoice = file->path();
    Act([&] { panel.OnBrowseCommandFile(); });
  }

  void SetReplySupport(bool on) {
    view.checked[panel::kReplySupportBox] = on;
    Act([&] { panel.OnReplySupport(); });
  }

  std::string ValueBox(int slot) { return view.texts[panel::kSliderRows[slot].valueBox]; }
  std::string NameBox(int slot) { return view.texts[panel::kSliderRows[slot].nameBox]; }
  TrackbarState Trackbar(int slot) { return view.trackbars[panel::kSliderRows[slot].trackbar]; }
  void Release(int slot, int position) {
    Act([&] {
      panel.OnTrackbarScroll(panel::kThumbPosition, position, panel::kSliderRows[slot].trackbar);
    });
  }

  sim::Transport transport = sim::Transport::Pty;
  FakePanelView view;
  panel::Station station{view};
  panel::Panel& panel = station.panel;
  std::unique_ptr<sim::VirtualCamera> camera;
  std::unique_ptr<TempFile> file;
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
