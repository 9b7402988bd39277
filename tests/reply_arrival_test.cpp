// When a reply read as it arrives is whole enough to end the exchange: the
// reply arrives in pieces, and the end must come at the first piece that
// completes the answer, never before.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/reply_arrival.h"

namespace pelmar::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One exchange with camera 1, whose replies begin with 0x90. How the bytes are split matters as
// much as the bytes: the end belongs to the last piece, and a row with several pieces also claims
// that the shorter buffers before it were not enough.
struct Case {
  const char* what;
  ReplyMode mode;
  std::vector<Bytes> pieces;  // as they arrive
  ReplyEnd end;               // after the last piece; None before it
};

// A command needs no acknowledge first: 90 52 FF alone completes it. The kind must be followed
// directly by FF, so 90 51 02 does not end the exchange, and the acknowledge after it leaves it
// waiting. With 90 50 02, one more byte is needed before the reply is called Undefined. For an
// inquiry, 90 50 FF counts as a Value even though it carries no data.
const Case kCases[] = {
    {"acknowledge then completion",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}},
     ReplyEnd::Completion},
    {"an acknowledge alone keeps waiting",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF}},
     ReplyEnd::None},
    {"byte by byte",
     ReplyMode::Command,
     {{0x90}, {0x41}, {0xFF}, {0x90}, {0x51}, {0xFF}},
     ReplyEnd::Completion},
    {"a completion cut before its terminator is not taken as a whole step",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF, 0x90, 0x51}, {0xFF}},
     ReplyEnd::Completion},
    {"a completion alone", ReplyMode::Command, {{0x90, 0x52, 0xFF}}, ReplyEnd::Completion},
    {"a value where a completion belongs waits for what follows it",
     ReplyMode::Command,
     {{0x90, 0x50, 0x02}, {0xFF}},
     ReplyEnd::Undefined},
    {"a completion without its terminator, then an acknowledge",
     ReplyMode::Command,
     {{0x90, 0x51, 0x02}, {0x90, 0x41, 0xFF}},
     ReplyEnd::None},
    {"an error waits for its terminator",
     ReplyMode::Command,
     {{0x90, 0x60, 0x02}, {0xFF}},
     ReplyEnd::ErrorReply},
    {"an error after the acknowledge",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF, 0x90, 0x61, 0x41, 0xFF}},
     ReplyEnd::ErrorReply},
    {"another address's header ends at once", ReplyMode::Command, {{0xA0}}, ReplyEnd::Undefined},
    {"noise after an acknowledge",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF}, {0x00}},
     ReplyEnd::Undefined},
    {"a kind nobody knows", ReplyMode::Command, {{0x90}, {0x43}}, ReplyEnd::Undefined},
    {"a header without its kind", ReplyMode::Command, {{0x90}}, ReplyEnd::None},
    {"a value digit by digit",
     ReplyMode::Inquiry,
     {{0x90, 0x50}, {0x01}, {0x02}, {0x03}, {0x04}, {0xFF}},
     ReplyEnd::Value},
    {"a value after an acknowledge",
     ReplyMode::Inquiry,
     {{0x90, 0x41, 0xFF}, {0x90, 0x50, 0x02, 0xFF}},
     ReplyEnd::Value},
    {"a completion without a value", ReplyMode::Inquiry, {{0x90, 0x50}, {0xFF}}, ReplyEnd::Value},
    {"an inquiry refused", ReplyMode::Inquiry, {{0x90, 0x60}, {0x02, 0xFF}}, ReplyEnd::ErrorReply},
    {"an inquiry answered by another address",
     ReplyMode::Inquiry,
     {{0xB0, 0x50, 0x02, 0xFF}},
     ReplyEnd::Undefined},
};

// Uses a fresh ReplyArrival for each row and calls Follow once per piece, with everything received
// so far rather than the new bytes alone.
TEST(ReplyArrival, EndsAtTheFirstPieceThatCompletesTheAnswer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ReplyArrival arrival(c.mode, 1);
    // Grows from piece to piece and is never cut, so positions in it stay the same from one call
    // to the next.
    Bytes received;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      received.insert(received.end(), c.pieces[i].begin(), c.pieces[i].end());
      const ReplyEnd end = arrival.Follow(received);
      // Before the last piece the answer must be None. For the digit-by-digit value that means
      // five calls without an end, up to 90 50 01 02 03 04, and Value at the sixth, when FF
      // arrives.
      EXPECT_EQ(end, i + 1 == c.pieces.size() ? c.end : ReplyEnd::None) << "after piece " << i;
    }
  }
}

// Camera 3 answers with 0xB0, which is 0x90 plus 0x10 for each address above 1. The acknowledge
// and the completion arrive in one buffer, so a single call has to walk both.
TEST(ReplyArrival, FollowsTheCameraAddress) {
  ReplyArrival arrival(ReplyMode::Command, 3);
  EXPECT_EQ(arrival.Follow(Bytes{0xB0, 0x41, 0xFF, 0xB0, 0x51, 0xFF}), ReplyEnd::Completion);
  ReplyArrival other(ReplyMode::Command, 3);
  // One byte settles it: camera 1's header is foreign to address 3, so no kind is waited for.
  EXPECT_EQ(other.Follow(Bytes{0x90}), ReplyEnd::Undefined);
}

// Pins the exact words; Wait has no row in the table above, so this is where the test covers it.
TEST(ReplyArrival, NamesEachEndForTheTrace) {
  EXPECT_EQ(ReplyEndWord(ReplyEnd::None), "");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Completion), "completion");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::ErrorReply), "error");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Value), "value");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Undefined), "undefined");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Wait), "wait");
}

}  // namespace
}  // namespace pelmar::link
