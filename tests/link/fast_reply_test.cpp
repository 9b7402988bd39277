// Fast replies on every transport: the exchange reads the reply as it
// arrives and ends once the camera has answered, never later than the fixed
// wait, and shows exactly the boxes the fixed wait shows for the same bytes.
// On the pty the camera keeps line time at 9600 baud; in memory its answers
// come at the times the camera's logic gives them. What needs the virtual
// camera's own thread is in fast_reply_posix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "link/visca_link.h"
#include "support/link_harness.h"
#include "support/recorded_message.h"
#include "support/reply_moods.h"
#include "support/sample_slots.h"
#include "support/test_camera.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using pelmar::testing::RecordedMessage;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kZoomRow = 0;
constexpr int kPowerButton = model::kFirstButtonSlot;
const Bytes kAcknowledge{0x90, 0x41, 0xFF};
const Bytes kAcknowledgeAndCompletion{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
// A reply wait far longer than any answer takes, however loaded the
// machine: an exchange over well before it ended at the answer, not at the
// wait, where one under the real 100 ms wait could miss an answer that a
// busy machine brought late.
constexpr std::chrono::milliseconds kLongWait{10000};

class FastReplies : public ::testing::TestWithParam<pelmar::testing::CameraKind>,
                    public pelmar::testing::LinkHarness {
 protected:
  void SetUp() override {
    table.addSlider(pelmar::testing::ZoomSlot());
    table.addButton(pelmar::testing::PowerOnButton());
    settings.cameraAddress = 1;
    settings.replySupport = 1;
    settings.fastReplies = true;
  }

  // A camera on this test's transport, paced on the pty, the link's port open to it.
  void StartCamera(sim::Behaviour behaviour = {}) {
    behaviour.pacedLine = GetParam().line;
    camera = GetParam().make(1, behaviour);
    camera->OpenIn(link);
  }
  void SetBehaviour(sim::Behaviour behaviour) {
    behaviour.pacedLine = GetParam().line;
    camera->SetBehaviour(behaviour);
  }

  template <typename Exchange>
  Clock::duration Timed(Exchange&& exchange) {
    const Clock::time_point start = Clock::now();
    exchange();
    return Clock::now() - start;
  }

  std::unique_ptr<pelmar::testing::TestCamera> camera;
};

TEST_P(FastReplies, ACommandEndsAtItsCompletion) {
  StartCamera({.completeAfter = 3ms});
  link.SetReplyWaitForTesting(kLongWait);
  const Clock::duration took = Timed([&] { link.SendCommand(kPowerButton); });
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  EXPECT_EQ(LastReplyBytes(), kAcknowledgeAndCompletion);
  EXPECT_GE(took, 3ms);
  EXPECT_LT(took, kLongWait / 2) << "the fixed wait would have been kept";
}

TEST_P(FastReplies, ALateCompletionEndsAtTheWaitAndTheNextExchangePurgesIt) {
  StartCamera({.completeAfter = 300ms});
  const Clock::duration took = Timed([&] { link.SendCommand(kPowerButton); });
  EXPECT_GE(took, ViscaLink::kReplyWait);
  EXPECT_TRUE(messages.messages.empty()) << "the acknowledge passes silently";
  EXPECT_EQ(LastReply().end, ReplyEnd::Wait);
  EXPECT_EQ(LastReplyBytes(), kAcknowledge);

  std::this_thread::sleep_for(350ms);  // the late completion is waiting to be read
  SetBehaviour({});
  link.SendCommand(kPowerButton);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  EXPECT_EQ(LastReplyBytes(), kAcknowledgeAndCompletion) << "the stale completion was purged";
}

TEST_P(FastReplies, AnInquiryEndsAtItsValue) {
  StartCamera({.processingDelay = 2ms});
  camera->SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
  link.SetReplyWaitForTesting(kLongWait);
  std::uint16_t value = 0;
  const Clock::duration took = Timed([&] { value = link.InquireValue(kZoomRow); });
  EXPECT_EQ(value, 0x1234);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(LastReply().end, ReplyEnd::Value);
  EXPECT_LT(took, kLongWait / 2);
}

TEST_P(FastReplies, AReplySplitAcrossReadsIsJoined) {
  StartCamera({.style = sim::ReplyStyle::Split, .delay = 20ms});
  camera->SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
  link.SendCommand(kPowerButton);
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  EXPECT_EQ(LastReplyBytes(), kAcknowledgeAndCompletion);
  link.port().PurgeInput();  // as the sweep does before each inquiry
  EXPECT_EQ(link.InquireValue(kZoomRow), 0x1234) << "the value waits for its terminator";
  EXPECT_EQ(LastReply().end, ReplyEnd::Value);
  EXPECT_TRUE(messages.messages.empty());
}

// The same camera answered with and without fast replies: the same boxes,
// the same outcome and value; only the end and the time differ.
TEST_P(FastReplies, EveryReplyShowsTheBoxOfTheFixedWait) {
  StartCamera();
  for (const pelmar::testing::ReplyMood* mood :
       pelmar::testing::ReplyMoodsFor(pelmar::testing::kFastReplyMood)) {
    const pelmar::testing::ReplyMood& c = *mood;
    SCOPED_TRACE(c.what);
    // A fast exchange of the mood before may have ended before the camera's
    // last bytes left it; they come, and go, before this mood starts.
    ASSERT_TRUE(camera->WaitUntilAnswered(camera->Received().size(), kLongWait));
    link.port().PurgeInput();
    SetBehaviour(c.behaviour());
    std::vector<RecordedMessage> boxes[2];
    RecordOutcome outcomes[2][2];
    for (const bool fast : {false, true}) {
      settings.fastReplies = fast;
      messages.messages.clear();
      link.SendCommand(kPowerButton);
      outcomes[fast][0] = LastReply().outcome;
      EXPECT_EQ(LastReply().end, fast ? c.commandEnd : ReplyEnd::None);
      link.port().PurgeInput();
      EXPECT_EQ(link.InquireValue(kZoomRow), 0);
      outcomes[fast][1] = LastReply().outcome;
      EXPECT_EQ(LastReply().end, fast ? c.inquiryEnd : ReplyEnd::None);
      boxes[fast] = messages.messages;
    }
    EXPECT_EQ(boxes[true], boxes[false]);
    // The same box for the command and for the inquiry.
    const std::vector<RecordedMessage> once = c.boxes();
    std::vector<RecordedMessage> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(boxes[true], twice);
    EXPECT_EQ(outcomes[true][0], outcomes[false][0]);
    EXPECT_EQ(outcomes[true][1], outcomes[false][1]);
  }
}

TEST_P(FastReplies, WithoutReplySupportItWaitsForTheCompletionAndChecksNothing) {
  settings.replySupport = 0;
  StartCamera({.completeAfter = 30ms});
  link.SetReplyWaitForTesting(kLongWait);
  const Clock::duration took = Timed([&] { link.SendCommand(kPowerButton); });
  EXPECT_GE(took, 30ms);
  EXPECT_LT(took, kLongWait / 2);
  EXPECT_EQ(LastReply().outcome, RecordOutcome::Unchecked);
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  std::uint8_t rest[16];
  EXPECT_EQ(link.port().Read(rest, sizeof rest), 0u) << "the completion was read";

  SetBehaviour({.style = sim::ReplyStyle::ErrorReply});
  link.SendCommand(kPowerButton);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(LastReply().end, ReplyEnd::ErrorReply);
  const std::string line = FormatTraceLine(LastReply());
  EXPECT_NE(line.find("\tunchecked\t\t"), std::string::npos) << line;
  EXPECT_NE(line.find("Error 02: Syntax Error; ended: error"), std::string::npos) << line;
}

TEST_P(FastReplies, OffTheExchangeKeepsTheFixedWait) {
  EXPECT_FALSE(LinkSettings{}.fastReplies);
  settings.fastReplies = false;
  StartCamera();
  const Clock::duration took = Timed([&] { link.SendCommand(kPowerButton); });
  EXPECT_GE(took, ViscaLink::kReplyWait);
  EXPECT_EQ(LastReply().end, ReplyEnd::None);
  EXPECT_EQ(LastReplyBytes(), kAcknowledgeAndCompletion);
  EXPECT_EQ(FormatTraceLine(LastReply()).find("ended:"), std::string::npos);

  settings.fastReplies = true;
  link.SendCommand(kPowerButton);
  const std::string line = FormatTraceLine(LastReply());
  EXPECT_NE(line.find("\tACK socket 1; Completion socket 1; ended: completion"), std::string::npos)
      << line;
}

// A list row of one value byte whose inquiry is 09 04 `function`.
model::CommandSlot OneByteRow(std::uint8_t function) {
  model::CommandSlot row;
  row.numCmdBytes = 3;
  row.numInqBytes = 3;
  row.cmdBytes = {0x01, 0x04, function, 0, 0};
  row.width = 1;
  row.numValues = 2;
  return row;
}

std::size_t CountRecords(const ExchangeLog& log, RecordOutcome outcome) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < log.size(); ++i) count += log.at(i).outcome == outcome;
  return count;
}

// A Network Change 10 ms before the third row's answer: with fast replies it
// is passed over and every row reads the camera's own value; the fixed wait
// reads the third row as 0 (its walk stops at the change), and no row after it
// is shifted either way.
TEST_P(FastReplies, ANetworkChangeBeforeAnAnswerShiftsNoRow) {
  constexpr std::uint8_t kValues[] = {0x02, 0x03, 0x05, 0x07, 0x0B, 0x0D};
  constexpr int kRows = 6;
  for (int row = 0; row < kRows; ++row)
    table.slots[static_cast<std::size_t>(row)] = OneByteRow(static_cast<std::uint8_t>(0x60 + row));
  std::uint16_t read[2][kRows] = {};
  std::size_t boxes[2] = {};
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast replies" : "fixed wait");
    settings.fastReplies = fast;
    StartCamera({.networkChangeBefore = 3, .processingDelay = 10ms});
    for (int row = 0; row < kRows; ++row) {
      camera->SetInquiryValue({0x04, static_cast<std::uint8_t>(0x60 + row)}, {kValues[row]});
    }
    camera->ClearReceived();
    messages.messages.clear();
    link.log().Clear();
    for (int row = 0; row < kRows; ++row) {
      link.port().PurgeInput();  // as the sweep does before each inquiry
      read[fast][row] = link.InquireValue(row);
    }
    boxes[fast] = messages.messages.size();
    EXPECT_EQ(CountRecords(link.log(), RecordOutcome::NetworkChange), fast ? 1u : 0u);
  }
  for (int row = 0; row < kRows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(read[true][row], kValues[row]);
    EXPECT_EQ(read[false][row], row == 2 ? 0 : kValues[row]);
  }
  EXPECT_LE(boxes[true], boxes[false]);
}

// A one-byte value of 0xFF, the terminator's byte, split after it: the
// value is whole only once its one byte and the terminator are in.
TEST_P(FastReplies, AOneByteValueOf0xFFSplitAcrossReadsIsWhole) {
  table.slots[1] = OneByteRow(0x66);
  std::uint16_t read[2][2] = {};
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast replies" : "fixed wait");
    settings.fastReplies = fast;
    StartCamera({.style = sim::ReplyStyle::Split, .delay = 5ms, .splitAt = 3});
    camera->SetInquiryValue({0x04, 0x66}, {0xFF});
    camera->SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
    messages.messages.clear();
    read[fast][0] = link.InquireValue(1);
    if (fast) {
      EXPECT_EQ(LastReply().end, ReplyEnd::Value);
    }
    SetBehaviour({});
    link.port().PurgeInput();
    read[fast][1] = link.InquireValue(kZoomRow);
    EXPECT_EQ(messages.messages, std::vector<RecordedMessage>{});
  }
  EXPECT_EQ(read[false][0], 0xFF);
  EXPECT_EQ(read[true][0], 0xFF);
  EXPECT_EQ(read[true][1], 0x1234);
  EXPECT_EQ(read[false][1], 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Transports, FastReplies,
                         ::testing::ValuesIn(pelmar::testing::CameraKindsOnEveryTransport()),
                         [](const auto& info) { return CameraKindName(info.param); });

}  // namespace
}  // namespace pelmar::link
