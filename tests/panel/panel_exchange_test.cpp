#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel.h"
#include "support/panel_fixture.h"
#include "support/recorded_message.h"
#include "support/reply_moods.h"
#include "support/test_camera.h"

namespace pelmar::panel {
namespace {

using pelmar::testing::ErrorBox;
using pelmar::testing::RecordedMessage;
using sim::Bytes;
using sim::ReplyStyle;

// Row 1: a range of 8 values from 16 with an inquiry. Row 2: a list with an
// inquiry. Row 3: a range without inquiry. Two buttons.
constexpr const char* kCommands =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "WB,1,3,3,01,04,35,00,00,1,4,0,0,1,2,1,,,,,,,,,,,Auto,Indoor,Outdoor,Twin\n"
    "Speed,1,3,0,01,04,99,00,00,2,100,1,5\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n"
    "Power Off,1,3,0,01,04,00,00,00,1,1,0,03\n";

const Bytes kGainInquiry{0x81, 0x09, 0x04, 0x4C, 0xFF};
const Bytes kWbInquiry{0x81, 0x09, 0x04, 0x35, 0xFF};

// The panel's exchanges with a camera, on each camera this system's tests
// reach: in memory everywhere, and on a pty and the three network forms on
// loopback where the system has the virtual camera.
using PanelExchangeTest = pelmar::testing::CameraPanelFixture;

TEST_P(PanelExchangeTest, ThumbReleaseSendsOnlyForANewPositionOnALoadedRow) {
  StartCamera();
  Load(kCommands);
  Release(0, 3);                               // sent
  Release(0, 3);                               // unchanged: nothing
  Release(7, 9);                               // beyond sliderCount: stored only
  Release(2, 0x123);                           // width 2 spills
  for (int code : {0, 1, 2, 3, 5, 6, 7, 8}) {  // steps, pages, Home/End, tracking: dropped
    Act([&] { panel.OnTrackbarScroll(code, 5, kSliderRows[0].trackbar); });
  }
  Release(0, 3);  // still the stored position after the dropped codes: nothing
  EXPECT_FALSE(panel.OnTrackbarScroll(kThumbPosition, 1, kOkButton)) << "not a trackbar";

  ASSERT_TRUE(camera->WaitForReceived(2, std::chrono::seconds(10)));
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x4C, 0x13, 0xFF},
                                                    {0x81, 0x01, 0x04, 0x99, 0x12, 0x08, 0xFF}}));
  EXPECT_EQ(panel.table().sliderPositions[7], 9);
  EXPECT_EQ(ValueBox(7), "---");
  EXPECT_EQ(ValueBox(2), std::to_string(5 + 0x123));
  EXPECT_TRUE(view.messages.empty());
}

TEST_P(PanelExchangeTest, CommandButtonsSendTheirSlotWithinTheLoadedCount) {
  Act([&] { panel.OnCommandButton(1); });
  EXPECT_TRUE(view.messages.empty()) << "no buttons loaded: nothing, even with the port closed";
  Load(kCommands);
  Act([&] { panel.OnCommandButton(2); });
  EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{ErrorBox("COMPORT is not opened yet")}));
  StartCamera();
  Act([&] { panel.OnCommandButton(2); });
  Act([&] { panel.OnCommandButton(3); });
  Act([&] { panel.OnCommandButton(11); });
  ASSERT_TRUE(camera->WaitForReceived(1, std::chrono::seconds(10)));
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}}));
}

// Each kind of answer to a command, with the exact bytes that went out and
// the exact bytes the link read back: on the network the payloads only,
// however many datagrams carried them.
TEST_P(PanelExchangeTest, EachAnswerToACommandGivesItsMessage) {
  SetReplySupport(true);
  StartCamera();
  Load(kCommands);
  for (const pelmar::testing::ReplyMood* mood :
       pelmar::testing::ReplyMoodsFor(pelmar::testing::kPanelMood)) {
    SCOPED_TRACE(mood->what);
    const sim::Behaviour behaviour = mood->behaviour();
    camera->SetBehaviour(behaviour);
    camera->ClearReceived();
    view.messages.clear();
    Act([&] { panel.OnCommandButton(1); });
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}));
    const link::ExchangeLog& log = panel.link().log();
    ASSERT_GE(log.size(), 1u);
    const link::ExchangeRecord& read = log.at(log.size() - 1);
    EXPECT_EQ(read.direction, link::Direction::Received);
    // As read after the wait; empty: nothing arrived.
    EXPECT_EQ(Bytes(read.data().begin(), read.data().end()), mood->readBack);
    EXPECT_EQ(view.messages, mood->boxes());
    // A late answer is over before the next case, however loaded the machine.
    ASSERT_TRUE(camera->WaitUntilAnswered(1, std::chrono::seconds(10)));
  }
}

TEST_P(PanelExchangeTest, ConnectNeedsAnOpenPortAndAChosenFile) {
  Act([&] { panel.OnConnect(); });
  StartCamera();
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(view.messages,
            (std::vector<RecordedMessage>{ErrorBox("COMPORT is not opened yet"),
                                          ErrorBox("VISCA csv-Filename not opened yet")}));
  EXPECT_TRUE(camera->Received().empty());
}

TEST_P(PanelExchangeTest, SweepBringsRangeRepliesIntoTheRow) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> reply;
    int position;
    const char* text;
  };
  const Case cases[] = {
      {"inside the range", 20, 4, "20"},
      {"above the range", 30, 7, "23"},
      {"below the range", 5, 0, "16"},
      {"no reply at all", std::nullopt, 0, "16"},
  };
  SetReplySupport(true);
  StartCamera();
  Load(kCommands);
  EXPECT_EQ(NameBox(0), "---") << "with reply support the rows wait for Connect";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.messages.clear();
    camera->SetBehaviour({c.reply ? ReplyStyle::Normal : ReplyStyle::Silent});
    if (c.reply) camera->SetInquiryValue({0x04, 0x4C}, {*c.reply});
    Act([&] { panel.OnConnect(); });
    EXPECT_EQ(panel.table().sliderPositions[0], c.position);
    EXPECT_EQ(ValueBox(0), c.text);
    EXPECT_EQ(Trackbar(0).position, c.position);
    EXPECT_EQ(NameBox(0), "Gain");
    // Silence costs one box per row with an inquiry: Gain and WB.
    EXPECT_EQ(view.messages.size(), c.reply ? 0u : 2u);
  }
}

TEST_P(PanelExchangeTest, SweepMatchesListRepliesToTheFirstEqualValue) {
  SetReplySupport(true);
  StartCamera();
  Load(kCommands);
  camera->SetInquiryValue({0x04, 0x35}, {0x01});  // values 0,1,2,1: the first 1 wins
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(panel.table().sliderPositions[1], 1);
  EXPECT_EQ(ValueBox(1), "Indoor");

  camera->SetInquiryValue({0x04, 0x35}, {0x09});  // no such value: "---", position kept
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(panel.table().sliderPositions[1], 1);
  EXPECT_EQ(ValueBox(1), "---");
  EXPECT_EQ(Trackbar(1).position, 1);
}

TEST_P(PanelExchangeTest, SweepSendsOnlyInquiriesAndPassesRowsWithoutOne) {
  SetReplySupport(true);
  StartCamera();
  Load(kCommands);
  Release(2, 50);  // row without inquiry, moved away from 0
  // Stale bytes before the sweep, sent once the camera has a client on every
  // transport (after that exchange), and waited for until they have come.
  camera->SendRaw({0x90, 0x50, 0x07, 0xFF});
  ASSERT_TRUE(
      panel.link().port().WaitForInput(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << "the stale bytes have come";
  camera->ClearReceived();
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{kGainInquiry, kWbInquiry}));
  EXPECT_EQ(panel.table().sliderPositions[2], 0);
  EXPECT_EQ(ValueBox(2), "5");
  EXPECT_EQ(ValueBox(0), "16") << "the stale 7 was purged, the camera's 0 read";
  EXPECT_EQ(view.texts[kCommandButtons[0]], "Power On");
  EXPECT_EQ(panel.table().freshLoad, 0);
  EXPECT_TRUE(view.messages.empty());
}

TEST_P(PanelExchangeTest, CameraAddressChangesOnlyAtASweep) {
  SetReplySupport(true);
  StartCamera();
  Load(kCommands);
  view.texts[kAddressBox] = "3";
  Act([&] { panel.OnCommandButton(1); });
  EXPECT_EQ(camera->Received().back()[0], 0x81) << "the previous sweep's address";
  Act([&] { panel.OnConnect(); });  // address 3 now: the camera at 1 is silent
  EXPECT_EQ(panel.settings().cameraAddress, 3);
  EXPECT_EQ(camera->Received().back(), (Bytes{0x83, 0x09, 0x04, 0x35, 0xFF}));
  EXPECT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[0], ErrorBox("No VISCA response message"));
}

TEST_P(PanelExchangeTest, ReplySupportDrivesConnect) {
  SetReplySupport(true);
  EXPECT_FALSE(view.enabled[kConnectButton]) << "port closed: unchanged";
  StartCamera();
  EXPECT_TRUE(view.enabled[kConnectButton]) << "an open with reply support on enables it";
  SetReplySupport(false);
  EXPECT_FALSE(view.enabled[kConnectButton]);
  SetReplySupport(true);
  EXPECT_TRUE(view.enabled[kConnectButton]);
}

INSTANTIATE_TEST_SUITE_P(Transports, PanelExchangeTest,
                         ::testing::ValuesIn(pelmar::testing::CameraKindsOnEveryTransport()),
                         pelmar::testing::CameraKindTestName);

}  // namespace
}  // namespace pelmar::panel
