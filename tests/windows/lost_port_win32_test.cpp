// A COM port whose device goes away and comes back under Wine: the stage's
// camera on PELMAR_COM_VANISHING sits behind the prefix's own COMn link,
// goes away with the link on its second message and comes back behind it
// two seconds later, as a USB adapter pulled and plugged in again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "support/fake_panel_view.h"
#include "support/recorded_message.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"

namespace pelmar::panel {
namespace {

using namespace std::chrono_literals;

TEST(LostComPort, IsSaidOnceAndOpenedAgainWhenItsDeviceIsBack) {
  const char* com = std::getenv("PELMAR_COM_VANISHING");
  if (!com) GTEST_SKIP() << "the stage names no vanishing camera (PELMAR_COM_VANISHING)";
  testing::FakePanelView view;
  view.texts[kPortBox] = com;
  view.texts[kSpeedBox] = "9600";
  view.texts[kAddressBox] = "1";
  Station station(view);
  Panel& panel = station.panel;
  station.StartUp();
  view.checked[kReplySupportBox] = true;
  RunPanelAction(station, [&] { panel.OnReplySupport(); });
  const testing::TempFile file(testing::kTwoRowsAndAButtonCommandFile);
  view.nextChoice = file.path();
  RunPanelAction(station, [&] { panel.OnBrowseCommandFile(); });
  RunPanelAction(station, [&] { panel.OnOpen(); });
  auto press = [&] { RunPanelAction(station, [&] { panel.OnCommandButton(1); }); };
  press();
  ASSERT_TRUE(view.messages.empty()) << view.messages[0].text;

  // The second press takes the camera away, unanswered. Wine tells a read
  // nothing of the line's end (that press finds no reply); the press after
  // meets the dead port, says the system's words, and the loss is said once.
  press();
  press();
  ASSERT_TRUE(station.lostPort.deviceGone()) << view.messages.back().text;
  const std::string lost = "The device of port COM" + std::string(com) +
                           " is gone. Pelmar opens it again, with the same settings, when it "
                           "is back.";
  ASSERT_GE(view.messages.size(), 2u);
  EXPECT_EQ(view.messages.back().text, lost);
  EXPECT_EQ(view.messages.back().icon, model::MessageIcon::Warning);
  EXPECT_EQ(view.messages[view.messages.size() - 2].icon, model::MessageIcon::Error);
  EXPECT_FALSE(panel.link().port().IsOpen());
  view.messages.clear();
  press();
  EXPECT_EQ(view.messages, std::vector<testing::RecordedMessage>{testing::ErrorBox(
                               "The device of port COM" + std::string(com) +
                               " is gone: Pelmar opens it again when it is back")});

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!station.lostPort.ReopenLostPort() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(station.lostPort.deviceGone());
  view.messages.clear();
  press();
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
}

}  // namespace
}  // namespace pelmar::panel
