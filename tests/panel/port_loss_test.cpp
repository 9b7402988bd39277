// The panel's side of the lost port: before an action needs a closed port
// the panel asks whoever follows the port's device, and "Open" tells it what
// it opened. Driven here through PortLoss alone, on the real panel, the real
// serial code and the virtual camera on a pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/port_loss.h"
#include "sim/posix/virtual_camera.h"
#include "support/fake_panel_view.h"
#include "support/recorded_message.h"

namespace pelmar::panel {
namespace {

using testing::ErrorBox;
using testing::RecordedMessage;

// Records what the panel asks of it and answers as told.
class RecordingLoss final : public PortLoss {
 public:
  bool deviceGone() const override { return gone; }
  bool ReopenLostPort() override {
    calls.push_back("reopen");
    if (reopens) gone = false;
    return reopens;
  }
  std::string GoneText() const override { return "the lost port's own words"; }
  void ForgetLostPort() override {
    calls.push_back("forget");
    gone = false;
  }
  void NoteOpenedDevice(const transport::PortChoice& choice) override {
    calls.push_back("opened " + choice.text);
  }

  bool gone = false;
  bool reopens = false;
  std::vector<std::string> calls;
};

class PanelPortLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    view.texts[kAddressBox] = "1";
    view.texts[kSpeedBox] = "9600";
    panel.StartUp();
    view.messages.clear();
  }

  testing::FakePanelView view;
  Panel panel{view};
  RecordingLoss loss;
};

TEST_F(PanelPortLoss, AnActionOnAClosedPortAsksTheLostPortFirst) {
  struct Case {
    const char* what;
    bool watched;
    bool gone;
    bool reopens;
    RecordedMessage box;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"nobody follows the device", false, false, false, ErrorBox("COMPORT is not opened yet"), {}},
      {"nothing was lost: no reopen is tried",
       true,
       false,
       false,
       ErrorBox("COMPORT is not opened yet"),
       {}},
      {"the device is still gone: its own words",
       true,
       true,
       false,
       ErrorBox("the lost port's own words"),
       {"reopen"}},
      // Reopened, the action goes on to its next check.
      {"the device is back",
       true,
       true,
       true,
       ErrorBox("VISCA csv-Filename not opened yet"),
       {"reopen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loss = RecordingLoss{};
    loss.gone = c.gone;
    loss.reopens = c.reopens;
    panel.SetPortLoss(c.watched ? &loss : nullptr);
    view.messages.clear();
    RunAction(panel.messages(), [&] { panel.OnConnect(); });
    EXPECT_EQ(view.messages, std::vector<RecordedMessage>{c.box});
    EXPECT_EQ(loss.calls, c.calls);
  }
}

TEST_F(PanelPortLoss, OpenForgetsTheLostPortAndNotesOnlyAPortThatOpened) {
  panel.SetPortLoss(&loss);
  loss.gone = true;
  view.texts[kPortBox] = "/dev/pelmar-test-no-such-device";
  RunAction(panel.messages(), [&] { panel.OnOpen(); });
  EXPECT_FALSE(panel.link().port().IsOpen());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].icon, model::MessageIcon::Error);
  EXPECT_FALSE(loss.gone);
  EXPECT_EQ(loss.calls, std::vector<std::string>{"forget"});

  sim::VirtualCamera camera;
  loss.calls.clear();
  view.texts[kPortBox] = camera.devicePath();
  RunAction(panel.messages(), [&] { panel.OnOpen(); });
  ASSERT_TRUE(panel.link().port().IsOpen()) << view.messages.back().text;
  EXPECT_EQ(loss.calls, (std::vector<std::string>{"forget", "opened " + camera.devicePath()}));
}

}  // namespace
}  // namespace pelmar::panel
