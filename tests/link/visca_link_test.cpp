// The camera link's exchanges, on every test camera this system has: in
// memory, and on a pty where there are pseudo-terminals. What only a real
// line shows is in visca_link_posix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/link_harness.h"
#include "support/reply_moods.h"
#include "support/sample_slots.h"
#include "support/test_camera.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using pelmar::testing::Bytes;
using pelmar::testing::ErrorBox;
using pelmar::testing::RecordedMessage;
using sim::ReplyStyle;
using namespace std::chrono_literals;

// Runs its tests on each kind of camera in LineCameraKinds(), passed in at the end of the file.
// The harness brings the link, its settings, the command table and the recorder of messages; the
// fixture adds the camera at the other end.
class ViscaLinkTest : public ::testing::TestWithParam<pelmar::testing::CameraKind>,
                      public pelmar::testing::LinkHarness {
 protected:
  // The tests call slots by number, so the order of adding matters: slot 0 is the zoom slider,
  // slot 1 the same slider without inquiry bytes, and slot 20 the first button, Power On.
  void SetUp() override {
    StartCamera(1);
    settings.cameraAddress = 1;
    const model::CommandSlot zoom = pelmar::testing::ZoomSlot();
    table.addSlider(zoom);
    model::CommandSlot noInquiry = zoom;
    noInquiry.numInqBytes = 0;
    table.addSlider(noInquiry);
    table.addButton(pelmar::testing::PowerOnButton());
  }

  // A camera at `address` of this test's kind, the link's port open to it.
  void StartCamera(int address) {
    // On a second call the new camera is built first and the assignment then destroys the old one;
    // the link is opened to the new one after that.
    camera = GetParam().make(address, {});
    camera->OpenIn(link);
  }

  // Gives a message sent by mistake time to reach a camera on a real line
  // before a test says that none came; one in memory has it at once.
  void Settle() const {
    if (GetParam().realTime) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  std::unique_ptr<pelmar::testing::TestCamera> camera;
};

TEST_P(ViscaLinkTest, SendsTheExactCommandAndPassesAnAcknowledgedReply) {
  settings.replySupport = 1;
  // The value goes out one hex digit per byte, so 0x1234 becomes 01 02 03 04 between the command
  // bytes and 0xFF.
  table.sliderPositions[0] = 0x1234;
  link.SendCommand(0);
  link.SendCommand(20);
  EXPECT_EQ(camera->Received(),
            (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0xFF},
                                {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_P(ViscaLinkTest, WaitsWithoutReplySupportAndLeavesTheReplyUnread) {
  settings.replySupport = 0;
  const auto start = std::chrono::steady_clock::now();
  link.SendCommand(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ViscaLink::kReplyWait);
  EXPECT_TRUE(messages.messages.empty());
  // Both come, however late a loaded machine lets the camera send them.
  std::uint8_t buffer[16];
  // Two replies of three bytes each. They may come in pieces, so the loop adds up what it reads
  // until there are six or the deadline passes.
  std::size_t queued = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queued < 6 && link.port().WaitForInput(deadline)) {
    queued += link.port().Read(buffer + queued, sizeof buffer - queued);
  }
  EXPECT_EQ(queued, 6u) << "acknowledge and completion still queued";
}

TEST_P(ViscaLinkTest, PurgesStaleInputBeforeACommand) {
  settings.replySupport = 1;
  camera->SendRaw({0xA0, 0x60, 0x02, 0xFF});
  // Without this wait the stale bytes could arrive after the purge and be taken for the reply.
  ASSERT_TRUE(link.port().WaitForInput(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << "the stale bytes have crossed the pty";
  link.SendCommand(20);
  EXPECT_TRUE(messages.messages.empty());
}

TEST_P(ViscaLinkTest, ReportsEachUnhappyReply) {
  settings.replySupport = 1;
  for (const pelmar::testing::ReplyMood* mood :
       pelmar::testing::ReplyMoodsFor(pelmar::testing::kLinkMood)) {
    SCOPED_TRACE(mood->what);
    const sim::Behaviour behaviour = mood->behaviour();
    camera->SetBehaviour(behaviour);
    messages.messages.clear();
    // Counted before the send, so that the wait below is for the answer to this command and not to
    // an earlier one.
    const std::size_t before = camera->Received().size();
    link.SendCommand(20);
    EXPECT_EQ(messages.messages, mood->boxes());
    // A late answer is over before the next case, however loaded the machine.
    ASSERT_TRUE(camera->WaitUntilAnswered(before + 1, std::chrono::seconds(10)));
  }
}

TEST_P(ViscaLinkTest, InquiresTheValueTheCameraHolds) {
  settings.replySupport = 1;
  EXPECT_EQ(link.InquireValue(0), 0) << "nothing set yet";
  // The digits 3, F, 0 and 1 make 0x3F01. The command further down changes the value the camera
  // holds, so the last inquiry reads 0x0ABC back.
  camera->SetInquiryValue({0x04, 0x47}, {0x03, 0x0F, 0x00, 0x01});
  EXPECT_EQ(link.InquireValue(0), 0x3F01);
  table.sliderPositions[0] = 0x0ABC;
  link.SendCommand(0);
  EXPECT_EQ(link.InquireValue(0), 0x0ABC);
  const std::vector<Bytes> received = camera->Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0], (Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_P(ViscaLinkTest, InquiryWithoutInquiryBytesSendsNothing) {
  EXPECT_EQ(link.InquireValue(1), 0);
  Settle();
  EXPECT_TRUE(camera->Received().empty());
}

TEST_P(ViscaLinkTest, InquiryUnanswered) {
  camera->SetBehaviour({ReplyStyle::Silent});
  // An unanswered inquiry returns 0, the same as a real value of 0; the message is what tells them
  // apart.
  EXPECT_EQ(link.InquireValue(0), 0);
  EXPECT_EQ(messages.messages,
            (std::vector<RecordedMessage>{ErrorBox("No VISCA response message")}));
}

TEST_P(ViscaLinkTest, UsesTheAddressAtTheMomentOfTheExchange) {
  // The port stays open while the setting goes from 1, which camera 3 leaves unanswered, to 3,
  // which gives the header 0x83. An address remembered from the first exchange would fail the
  // second.
  StartCamera(3);
  settings.replySupport = 1;
  settings.cameraAddress = 1;
  link.SendCommand(20);
  EXPECT_EQ(messages.messages,
            (std::vector<RecordedMessage>{ErrorBox("No VISCA response message")}));
  messages.messages.clear();
  settings.cameraAddress = 3;
  link.SendCommand(20);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(camera->Received().back(), (Bytes{0x83, 0x01, 0x04, 0x00, 0x02, 0xFF}));
}

TEST_P(ViscaLinkTest, ADeviceThatDisappearsRaisesFromTheExchange) {
  settings.replySupport = 1;
  camera->Disconnect();
  // A lost device comes out as an exception and not as a message. The catch, in place of
  // EXPECT_THROW, lets the test look at the error code.
  try {
    link.SendCommand(20);
    FAIL() << "no exception";
  } catch (const CSerialException& e) {
    EXPECT_EQ(e.errorCode, static_cast<std::uint32_t>(EIO));
  }
  EXPECT_TRUE(messages.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cameras, ViscaLinkTest,
                         ::testing::ValuesIn(pelmar::testing::LineCameraKinds()),
                         [](const auto& info) { return CameraKindName(info.param); });

}  // namespace
}  // namespace pelmar::link
