// Find Camera from the panel on each camera a line can reach: in memory on
// every system, and the virtual camera on a pty where the system has one.
// What only a real line shows (the line's settings, its speeds as the
// device sets them, a port the system cannot open) is in
// camera_search_test.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "link/traffic_decoder.h"
#include "panel/camera_search.h"
#include "panel/control_ids.h"
#include "protocol/camera_version.h"
#include "support/counting_progress.h"
#include "support/panel_fixture.h"
#include "support/recorded_message.h"
#include "support/sample_command_files.h"
#include "support/test_camera.h"

namespace pelmar::panel {
namespace {

using protocol::VersionReply;
using sim::Bytes;
using testing::CountingProgress;
using testing::ErrorBox;
using testing::RecordedMessage;

using FindCameraStation = testing::StationFixture;

class FindCamera : public testing::CameraPanelFixture {
 protected:
  // A camera of the test's kind, named in the port box but not opened.
  void NameCamera(const sim::Behaviour& behaviour) {
    camera = GetParam().make(1, behaviour);
    view.texts[kPortBox] = camera->PortText();
  }
};

TEST(VersionReply, IsReadFromWhatCameBack) {
  struct Case {
    const char* what;
    Bytes bytes;
    VersionReply::Status status;
  };
  const Case cases[] = {
      {"a version reply",
       {0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF},
       VersionReply::Status::Answered},
      {"behind a network change",
       {0x90, 0x38, 0xFF, 0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF},
       VersionReply::Status::Answered},
      {"half of one", {0x90, 0x50, 0x00, 0x01}, VersionReply::Status::Incomplete},
      {"nothing", {}, VersionReply::Status::Incomplete},
      {"an error reply", {0x90, 0x60, 0x02, 0xFF}, VersionReply::Status::Refused},
      {"a value reply of the wrong length",
       {0x90, 0x50, 0x00, 0xFF},
       VersionReply::Status::Unreadable},
      {"another camera's version",
       {0xA0, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF},
       VersionReply::Status::Other},
      {"noise", {0x13, 0x37, 0xFF}, VersionReply::Status::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VersionReply reply = protocol::ReadVersionReply(c.bytes, 1);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == VersionReply::Status::Answered) {
      EXPECT_EQ(reply.version, (protocol::CameraVersion{0x0001, 0x504D, 0x0100, 2}));
      EXPECT_EQ(link::DecodeVersionReply(c.bytes, 1).back().words,
                "Version reply: vendor 0x0001, model 0x504D, ROM 0x0100, 2 sockets");
    }
  }
  protocol::MessageBuffer out{};
  const std::size_t length = protocol::BuildVersionInquiry(3, out);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)),
            (Bytes{0x83, 0x09, 0x00, 0x02, 0xFF}));
  EXPECT_TRUE(protocol::IsVersionInquiry({out.data(), length}));
}

// The port put back after a search is the operator's own: its records
// count on from the operator's "Open", never from the search's end.
TEST_P(FindCamera, ThePortPutBackKeepsTheTimeOfItsOpen) {
  StartCamera();
  Load(testing::kTwoRowsAndAButtonCommandFile);
  Act([&] { panel.OnCommandButton(1); });
  const link::ExchangeLog& log = panel.link().log();
  ASSERT_GT(log.size(), 0u);
  const auto beforeSearch = log.at(log.size() - 1).sincePortOpened;
  CountingProgress progress;
  view.answerYes = false;
  Act([&] { station.finder.OnFindCamera(progress); });
  ASSERT_TRUE(panel.link().port().IsOpen());
  const std::size_t searched = log.size();
  Act([&] { panel.OnCommandButton(1); });
  ASSERT_GT(log.size(), searched);
  EXPECT_GT(log.at(searched).sincePortOpened, beforeSearch);
}

TEST_P(FindCamera, SaysNothingAnsweredAtAnySpeedAndWhatToCheck) {
  NameCamera({.style = sim::ReplyStyle::Silent});
  CountingProgress progress;
  Act([&] { station.finder.OnFindCamera(progress); });
  EXPECT_EQ(progress.steps, (std::vector<std::string>{"Trying 9600 baud", "Trying 19200 baud",
                                                      "Trying 38400 baud", "Trying 115200 baud",
                                                      "Trying 4800 baud", "Trying 2400 baud"}));
  ASSERT_EQ(view.messages.size(), 1u);
  const std::string& text = view.messages[0].text;
  EXPECT_EQ(text.rfind("No camera answered on " + camera->PortText() +
                           " at 9600, 19200, 38400, 115200, 4800 or 2400 baud.",
                       0),
            0u)
      << text;
  for (const char* check : {"cable", "power", "dialout", "Set Camera Addresses"}) {
    EXPECT_NE(text.find(check), std::string::npos) << check;
  }
  EXPECT_EQ(view.messages[0].icon, model::MessageIcon::Warning);
}

// A camera set to a line speed answers only there: the speeds before it are
// passed by, and the one it answers at is the one found.
TEST_P(FindCamera, FindsACameraOnlyAtItsOwnSpeed) {
  NameCamera({.lineSpeed = 38400});
  CountingProgress progress;
  std::optional<CameraSearch> search;
  Act([&] { search = station.finder.FindCamera(progress); });
  ASSERT_TRUE(search);
  EXPECT_EQ(SearchSummary(*search), "1 camera at 38400 baud");
  ASSERT_GE(progress.steps.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(progress.steps.begin(), progress.steps.begin() + 3),
      (std::vector<std::string>{"Trying 9600 baud", "Trying 19200 baud", "Trying 38400 baud"}));
}

TEST_P(FindCamera, StopsWhereItIsCancelledAndPutsTheLineBack) {
  NameCamera({.lineSpeed = 2400});
  CountingProgress progress(3);
  Act([&] { station.finder.OnFindCamera(progress); });
  EXPECT_EQ(progress.steps.size(), 3u);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(view.questions.empty());
  ASSERT_TRUE(station.finder.lastSearch());
  EXPECT_TRUE(station.finder.lastSearch()->cancelled);
  EXPECT_FALSE(panel.link().port().IsOpen());
}

// The device goes away in the middle of the search: reported as any other
// fault, the progress box gone first.
TEST_P(FindCamera, ADeviceFaultIsReportedOnce) {
  NameCamera({.hangUpAfter = 3});
  CountingProgress progress;
  Act([&] { station.finder.OnFindCamera(progress); });
  EXPECT_EQ(progress.finished, 1);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].icon, model::MessageIcon::Error);
  EXPECT_FALSE(view.messages[0].text.empty());
  EXPECT_FALSE(panel.link().port().IsOpen());
}

TEST_F(FindCameraStation, APortBoxThatNamesNothingIsSaid) {
  view.texts[kPortBox] = "";
  CountingProgress progress;
  Act([&] { station.finder.OnFindCamera(progress); });
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>{ErrorBox("Please select a comport!")});
  EXPECT_TRUE(progress.steps.empty());
}

INSTANTIATE_TEST_SUITE_P(Cameras, FindCamera, ::testing::ValuesIn(testing::LineCameraKinds()),
                         testing::CameraKindTestName);

}  // namespace
}  // namespace pelmar::panel
