#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "support/fake_panel_view.h"
#include "support/temp_file.h"
#include "support/test_camera.h"
#include "transport/port_choice.h"

namespace pelmar::testing {

// A station started up on a recording view, with helpers for the operator's
// actions, each run as the front ends run it (RunPanelAction); the command
// file comes when a test asks.
class StationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    view.texts[panel::kAddressBox] = "1";
    view.texts[panel::kSpeedBox] = "9600";
    station.StartUp();
  }

  template <typename Action>
  void Act(Action&& action) {
    panel::RunPanelAction(station, std::forward<Action>(action));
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

  FakePanelView view;
  panel::Station station{view};
  panel::Panel& panel = station.panel;
  std::unique_ptr<TempFile> file;
};

// The same panel tests on each camera a line can reach (LineCameraKinds or
// CameraKindsOnEveryTransport): in memory on every system, through the real
// serial and network code where the system has the virtual camera. The panel
// opens the camera by its port box text, whichever kind it is.
class CameraPanelFixture : public StationFixture, public ::testing::WithParamInterface<CameraKind> {
 protected:
  void SetUp() override {
    panel.SetPortOpener([this](const transport::PortChoice& choice, std::int32_t baudRate,
                               transport::PortHolder& holder) {
      if (camera && camera->OpenAt(choice, holder, baudRate)) return;
      transport::OpenPort(choice, baudRate, holder);
    });
    StationFixture::SetUp();
  }

  // Starts a camera of the test's kind and presses "Open" on it.
  void StartCamera(const sim::Behaviour& behaviour = {}) {
    camera = GetParam().make(1, behaviour);
    view.texts[panel::kPortBox] = camera->PortText();
    Act([&] { panel.OnOpen(); });
  }

  // Starts a chain of `cameras` of the test's kind and presses "Open" on it.
  void StartChain(int cameras, const sim::Behaviour& behaviour = {}) {
    camera = GetParam().make(1, behaviour);
    camera->MakeChain(cameras);
    view.texts[panel::kPortBox] = camera->PortText();
    Act([&] { panel.OnOpen(); });
  }

  std::unique_ptr<TestCamera> camera;
};

inline std::string CameraKindTestName(const ::testing::TestParamInfo<CameraKind>& info) {
  return info.param.name;
}

}  // namespace pelmar::testing
