// A serial line whose device goes away in the middle of a session and comes
// back under the same name: the real serial code on ptys, the name a link
// that follows the device as /dev/serial/by-id does.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/trace_line.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/process.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"
#include "system/posix/file_descriptor.h"

namespace pelmar::panel {
namespace {

using sim::Bytes;
using testing::ErrorBox;
using testing::RecordedMessage;

const Bytes kPowerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};

class LostPort : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("pelmar-lost-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    link = (folder / "camera").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The device appears under the link's name, as udev makes a by-id link.
  void PlugIn(std::unique_ptr<sim::VirtualCamera> device) {
    camera = std::move(device);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(camera->devicePath(), link);
  }
  // The adapter is pulled: the device and its name go.
  void Pull() {
    camera->Disconnect();
    std::filesystem::remove(link);
  }
  void Press() {
    RunPanelAction(station, [&] { panel.OnCommandButton(1); });
  }
  speed_t LineSpeed() {
    const system::FileDescriptor fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    termios settings{};
    if (fd.get() < 0 || tcgetattr(fd.get(), &settings) != 0) return B0;
    return cfgetospeed(&settings);
  }
  std::vector<std::string> TraceOutcomes() {
    std::vector<std::string> outcomes;
    const link::ExchangeLog& log = panel.link().log();
    for (std::size_t i = 0; i < log.size(); ++i) {
      outcomes.push_back(std::string(link::OutcomeKeyword(log.at(i).outcome)));
    }
    return outcomes;
  }

  std::filesystem::path folder;
  std::string link;
};

// The failing action says the system's words, the loss is said once, later
// actions say the device is gone, and once it is back the next action
// reaches the camera at the speed the operator chose, without "Open".
TEST_F(LostPort, IsSaidOnceThenTheSameLineComesBackAtTheNextAction) {
  PlugIn(std::make_unique<sim::VirtualCamera>());
  Load(testing::kTwoRowsAndAButtonCommandFile);
  view.texts[kPortBox] = link;
  view.texts[kSpeedBox] = "19200";
  RunPanelAction(station, [&] { panel.OnOpen(); });
  Press();
  ASSERT_TRUE(view.messages.empty());

  Pull();
  Press();
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[0].icon, model::MessageIcon::Error);
  EXPECT_EQ(view.messages[0].text, "Input/output error");
  EXPECT_EQ(view.messages[1],
            (RecordedMessage{"The device of port " + link +
                                 " is gone. Pelmar opens it again, with the same settings, when "
                                 "it is back.",
                             std::nullopt, model::MessageIcon::Warning}));
  EXPECT_FALSE(panel.link().port().IsOpen());
  EXPECT_TRUE(station.lostPort.deviceGone());

  view.messages.clear();
  Press();
  Press();
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>(
                               2, ErrorBox("The device of port " + link +
                                           " is gone: Pelmar opens it again when it is back")));

  view.messages.clear();
  PlugIn(std::make_unique<sim::VirtualCamera>());
  Press();
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_FALSE(station.lostPort.deviceGone());
  // Nothing went out on the line reopened but the press itself.
  EXPECT_EQ(camera->Received(), std::vector<Bytes>{kPowerOn});
  EXPECT_EQ(LineSpeed(), B19200);
  const std::vector<std::string> outcomes = TraceOutcomes();
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "gone"), outcomes.end());
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "reopened"), outcomes.end());
}

// Answers every step of a search.
class QuietProgress final : public SearchProgress {
 public:
  bool Continue(std::string_view, int, int) override { return true; }
};

// A device that goes away during Find Camera: when it is the panel's own
// line, the loss is said once, as any action's, and the line opens again
// with its settings once the device is back; when it is another port that
// was searched, the panel's line is put back and stays as it was.
TEST_F(LostPort, ALossDuringASearchIsALossLikeAnyOther) {
  const std::string gone = "The device of port " + link +
                           " is gone. Pelmar opens it again, with the same settings, when it is "
                           "back.";
  struct Case {
    const char* what;
    bool ownLine;
  };
  const Case cases[] = {{"the panel's own line", true}, {"another port searched", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.messages.clear();
    PlugIn(std::make_unique<sim::VirtualCamera>());
    // The third message, the version inquiry to camera 2, meets no device.
    if (c.ownLine) camera->SetVanishing(3);
    std::unique_ptr<sim::VirtualCamera> other;
    if (!c.ownLine) {
      other = std::make_unique<sim::VirtualCamera>();
      other->SetVanishing(3);
    }
    Load(testing::kTwoRowsAndAButtonCommandFile);
    view.texts[kPortBox] = link;
    view.texts[kSpeedBox] = "19200";
    RunPanelAction(station, [&] { panel.OnOpen(); });
    ASSERT_TRUE(view.messages.empty());

    view.texts[kPortBox] = c.ownLine ? link : other->devicePath();
    QuietProgress progress;
    RunPanelAction(station, [&] { station.finder.OnFindCamera(progress); });
    view.texts[kPortBox] = link;
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages[0],
              (RecordedMessage{"Input/output error", std::nullopt, model::MessageIcon::Error}));
    if (!c.ownLine) {
      EXPECT_EQ(view.messages.size(), 1u);
      EXPECT_FALSE(station.lostPort.deviceGone());
      EXPECT_TRUE(panel.link().port().IsOpen());
      EXPECT_EQ(LineSpeed(), B19200);
      Press();
      EXPECT_EQ(camera->Received(), std::vector<Bytes>{kPowerOn});
      continue;
    }
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[1], (RecordedMessage{gone, std::nullopt, model::MessageIcon::Warning}));
    EXPECT_TRUE(station.lostPort.deviceGone());
    EXPECT_FALSE(panel.link().port().IsOpen());

    PlugIn(std::make_unique<sim::VirtualCamera>());
    // As the window's device watch and wait-port do.
    EXPECT_TRUE(station.lostPort.ReopenLostPort());
    EXPECT_EQ(LineSpeed(), B19200);
    view.messages.clear();
    Press();
    EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
    EXPECT_EQ(camera->Received(), std::vector<Bytes>{kPowerOn});
  }
}

// The scripted panel: a search whose device goes away is a loss wait-port
// waits out, and the press after reaches the camera that came back.
TEST_F(LostPort, TheScriptedPanelWaitsForAPortLostDuringASearch) {
  using namespace std::chrono_literals;
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, link);
  camera->SetVanishing(3, 1500ms);
  const testing::TempFile file(testing::kTwoRowsAndAButtonCommandFile);
  const testing::ProcessResult r =
      testing::RunProcess({PELMAR_CLI_PATH, "open", link, "19200", "load", file.path(), "find",
                           link, "wait-port", "10", "press", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pelmar-cli: Input/output error\npelmar-cli: The device of port " + link +
                       " is gone. Pelmar opens it again, with the same settings, when it is "
                       "back.\n");
  ASSERT_FALSE(camera->Received().empty());
  EXPECT_EQ(camera->Received().back(), kPowerOn);
  EXPECT_EQ(camera->returns(), 1);
}

// A /dev/serial/by-id name is often longer than a record's sender holds
// (QEMU's emulated FTDI adapter has one of 64 characters): the trace names
// the device of both steps whole, as the messages do.
TEST_F(LostPort, TheTraceNamesALongDeviceWhole) {
  link = (folder / "usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0").string();
  ASSERT_GT(link.size(), sizeof(link::ExchangeRecord::sender));
  PlugIn(std::make_unique<sim::VirtualCamera>());
  Load(testing::kTwoRowsAndAButtonCommandFile);
  view.texts[kPortBox] = link;
  view.texts[kSpeedBox] = "19200";
  RunPanelAction(station, [&] { panel.OnOpen(); });
  Pull();
  Press();
  PlugIn(std::make_unique<sim::VirtualCamera>());
  Press();
  ASSERT_FALSE(station.lostPort.deviceGone());

  std::vector<std::string> steps;
  const link::ExchangeLog& log = panel.link().log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const link::RecordOutcome outcome = log.at(i).outcome;
    if (outcome == link::RecordOutcome::Gone || outcome == link::RecordOutcome::Reopened) {
      const std::string line = link::FormatTraceLine(log.at(i));
      steps.push_back(line.substr(line.rfind('\t') + 1));
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "the device of " + link +
                           " is gone (Input/output error): the port is closed until it is back",
                       "the device of " + link + " is back: reopened at 19200 baud",
                   }));
}

// A window calls the reopening whenever devices change: it opens the line
// as soon as the device is back, and sends nothing on it.
TEST_F(LostPort, ReopensAsSoonAsTheDeviceIsBackAndSendsNothing) {
  PlugIn(std::make_unique<sim::VirtualCamera>());
  Load(testing::kTwoRowsAndAButtonCommandFile);
  view.texts[kPortBox] = link;
  RunPanelAction(station, [&] { panel.OnOpen(); });
  Pull();
  Press();
  EXPECT_FALSE(station.lostPort.ReopenLostPort()) << "nothing is there yet";
  PlugIn(std::make_unique<sim::VirtualCamera>());
  EXPECT_TRUE(station.lostPort.ReopenLostPort());
  EXPECT_TRUE(panel.link().port().IsOpen());
  EXPECT_FALSE(station.lostPort.ReopenLostPort()) << "only a lost port is reopened";
  EXPECT_TRUE(camera->Received().empty());
}

// A failure that is no lost device (a camera that does not answer) leaves
// the port open as it was; "Open" after a loss ends the waiting for it.
TEST_F(LostPort, OnlyADeviceGoneAwayClosesThePort) {
  PlugIn(std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.style = sim::ReplyStyle::Silent}));
  Load(testing::kTwoRowsAndAButtonCommandFile);
  view.texts[kPortBox] = link;
  view.checked[kReplySupportBox] = true;
  RunPanelAction(station, [&] { panel.OnReplySupport(); });
  RunPanelAction(station, [&] { panel.OnOpen(); });
  Press();
  EXPECT_TRUE(panel.link().port().IsOpen());
  EXPECT_FALSE(station.lostPort.deviceGone());

  Pull();
  Press();
  ASSERT_TRUE(station.lostPort.deviceGone());
  PlugIn(std::make_unique<sim::VirtualCamera>());
  RunPanelAction(station, [&] { panel.OnOpen(); });
  EXPECT_FALSE(station.lostPort.deviceGone());
  EXPECT_TRUE(panel.link().port().IsOpen());
}

// The scripted panel: the camera goes with the second press, unanswered
// (reply support is off, so nothing reads the line then); the third meets
// the dead line and the loss is said once, the fourth is told the device is
// gone, wait-port waits for it to come back, and the press after reaches the
// camera without "open"; the trace records both steps, and its first column
// counts from the "open" throughout, however many looks for the device
// failed while it was gone.
TEST_F(LostPort, TheScriptedPanelWaitsForThePortAndGoesOn) {
  using namespace std::chrono_literals;
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, link);
  camera->SetVanishing(2, 1500ms);
  const testing::TempFile file(testing::kTwoRowsAndAButtonCommandFile);
  const testing::ProcessResult r = testing::RunProcess(
      {PELMAR_CLI_PATH, "--trace", "open", link, "19200", "load", file.path(), "press", "1",
       "press", "1", "press", "1", "press", "1", "wait-port", "10", "press", "1"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> boxes;
  std::string traced;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pelmar-cli: ", 0) == 0 || line.rfind("Error: ", 0) == 0) {
      boxes.push_back(line);
    } else {
      traced += line + '\n';
    }
  }
  // The second press meets the loss when the hang-up comes while its write
  // is still draining, the third when it comes after: a race a pulled
  // adapter has too. Either way the loss is said once, and each press after
  // it says only that the device is gone.
  const std::string stillGone =
      "Error: The device of port " + link + " is gone: Pelmar opens it again when it is back";
  ASSERT_GE(boxes.size(), 3u);
  ASSERT_LE(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], "pelmar-cli: Input/output error");
  EXPECT_EQ(boxes[1], "pelmar-cli: The device of port " + link +
                          " is gone. Pelmar opens it again, with the same settings, when it is "
                          "back.");
  for (std::size_t i = 2; i < boxes.size(); ++i) EXPECT_EQ(boxes[i], stillGone);
  EXPECT_NE(traced.find("\tgone\t!\t"), std::string::npos) << traced;
  EXPECT_NE(traced.find("\treopened\t\t"), std::string::npos) << traced;
  double gone = 0;
  double previous = 0;
  std::istringstream records(traced);
  for (std::string line; std::getline(records, line);) {
    if (line.empty() || line[0] == '#') continue;
    const double since = std::stod(line.substr(0, line.find('\t')));
    EXPECT_GE(since, previous) << line;
    previous = since;
    if (line.find("\tgone\t") != std::string::npos) gone = since;
    if (line.find("\treopened\t") != std::string::npos) {
      EXPECT_GT(since, gone) << line;
    }
  }
  ASSERT_FALSE(camera->Received().empty());
  EXPECT_EQ(camera->Received().back(), kPowerOn);
  EXPECT_EQ(camera->returns(), 1);
}

}  // namespace
}  // namespace pelmar::panel
