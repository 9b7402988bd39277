// When a reply read as it arrives is whole enough to end the exchange: the
// reply arrives in pieces, and the end must come at the first piece that
// completes the answer, never before; messages that answer nothing the
// exchange asked are taken out as they become whole.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/reply_arrival.h"

namespace pelmar::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pairs the reason a message was taken out with a copy of its bytes. The defaulted equality lets
// whole lists be compared, so a right message under the wrong reason fails, and so does a right
// reason with one byte too many.
struct Passed {
  PassedOver what;
  Bytes bytes;
  bool operator==(const Passed&) const = default;
};

// One exchange with camera 1. The members from passed on have defaults, so a row that takes
// nothing out can stop after its end. Aggregates fill in order, so a row that sets valueWidth but
// takes nothing out must still write {} for passed and for kept.
struct Case {
  const char* what;
  ReplyMode mode;
  std::vector<Bytes> pieces;     // as they arrive
  // Compared with the step that remains once a piece has nothing more to take out, so a row with
  // passed-over messages still names the end of the answer itself.
  ReplyEnd end;                  // after the last piece; None before it
  std::vector<Passed> passed{};  // taken out, in order
  // Read just for rows whose passed list is not empty; the choice hangs on passed, not on this
  // member. That is how the lone network change can expect an empty buffer: its passed list has
  // one entry, so {} here means that nothing is left.
  Bytes kept{};                  // what is left for the walk; all pieces when empty
  // Tells a data byte 0xFF from the terminator. With width 0, 90 50 FF is already a completion
  // without a value and ends at once. With width 1 the same three bytes give None, because the FF
  // is the value, and a second FF has to follow.
  int valueWidth = 0;
};

// Carries camera 1's header, 0x90. The row for another camera spells out B0 38 FF instead, since
// the bytes taken out are compared header included.
const Bytes kNetworkChange{0x90, 0x38, 0xFF};
constexpr auto N = PassedOver::NetworkChange;
constexpr auto L = PassedOver::Late;

// The low digit of a kind is its socket: 0x41 acknowledges socket 1 and 0x51 completes it. After
// 90 42 FF, a 90 51 FF is therefore Late and 90 52 FF ends the command. Before an acknowledge, 90
// 51 FF is Late too, while 90 50 FF ends the command at once. An inquiry takes its value from
// socket 0: 90 50 03 FF is a value, but 90 51 02 FF leaves it waiting.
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
    {"a completion in socket 0, which no acknowledge names",
     ReplyMode::Command,
     {{0x90, 0x50, 0xFF}},
     ReplyEnd::Completion},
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
    {"an error after the acknowledge, in its socket",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF, 0x90, 0x61, 0x41, 0xFF}},
     ReplyEnd::ErrorReply},
    {"an error in place of the acknowledge, whatever its socket",
     ReplyMode::Command,
     {{0x90, 0x61, 0x41, 0xFF}},
     ReplyEnd::ErrorReply},
    {"another address's header ends once its kind is read",
     ReplyMode::Command,
     {{0xA0}, {0x41}},
     ReplyEnd::Undefined},
    {"noise ends at once", ReplyMode::Command, {{0x12}}, ReplyEnd::Undefined},
    {"noise after an acknowledge",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF}, {0x00}},
     ReplyEnd::Undefined},
    {"a kind nobody knows", ReplyMode::Command, {{0x90}, {0x43}}, ReplyEnd::Undefined},
    {"0x38 without the terminator is no network change",
     ReplyMode::Command,
     {{0x90, 0x38}, {0x00}},
     ReplyEnd::Undefined},
    {"a header without its kind", ReplyMode::Command, {{0x90}}, ReplyEnd::None},

    // What answers nothing this exchange asked.
    {"a network change before the answer is passed over",
     ReplyMode::Command,
     {{0x90, 0x38, 0xFF}, {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
     ReplyEnd::Completion,
     {{N, kNetworkChange}},
     {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
    {"a network change arriving byte by byte, between acknowledge and completion",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF, 0x90}, {0x38}, {0xFF, 0x90, 0x51}, {0xFF}},
     ReplyEnd::Completion,
     {{N, kNetworkChange}},
     {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
    {"another camera's network change",
     ReplyMode::Command,
     {{0xB0, 0x38, 0xFF, 0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}},
     ReplyEnd::Completion,
     {{N, {0xB0, 0x38, 0xFF}}},
     {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
    {"a network change alone keeps waiting",
     ReplyMode::Inquiry,
     {{0x90, 0x38, 0xFF}},
     ReplyEnd::None,
     {{N, kNetworkChange}},
     {}},
    {"a network change after the value, in the same read",
     ReplyMode::Inquiry,
     {{0x90, 0x50, 0x02, 0xFF, 0x90, 0x38, 0xFF}},
     ReplyEnd::Value,
     {{N, kNetworkChange}},
     {0x90, 0x50, 0x02, 0xFF},
     1},
    {"a completion before the acknowledge is an earlier command's",
     ReplyMode::Command,
     {{0x90, 0x51, 0xFF}, {0x90, 0x41, 0xFF}},
     ReplyEnd::None,
     {{L, {0x90, 0x51, 0xFF}}},
     {0x90, 0x41, 0xFF}},
    {"a completion in the other socket is an earlier command's",
     ReplyMode::Command,
     {{0x90, 0x42, 0xFF, 0x90, 0x51, 0xFF}, {0x90, 0x52, 0xFF}},
     ReplyEnd::Completion,
     {{L, {0x90, 0x51, 0xFF}}},
     {0x90, 0x42, 0xFF, 0x90, 0x52, 0xFF}},
    {"an error in the other socket after the acknowledge is an earlier command's",
     ReplyMode::Command,
     {{0x90, 0x41, 0xFF, 0x90, 0x62, 0x04, 0xFF}},
     ReplyEnd::None,
     {{L, {0x90, 0x62, 0x04, 0xFF}}},
     {0x90, 0x41, 0xFF}},
    {"a command's completion where an inquiry's value belongs",
     ReplyMode::Inquiry,
     {{0x90, 0x51, 0xFF}, {0x90, 0x50, 0x03, 0xFF}},
     ReplyEnd::Value,
     {{L, {0x90, 0x51, 0xFF}}},
     {0x90, 0x50, 0x03, 0xFF}},
    {"a late completion after the value, in the same read",
     ReplyMode::Inquiry,
     {{0x90, 0x50, 0x03, 0xFF, 0x90, 0x52, 0xFF}},
     ReplyEnd::Value,
     {{L, {0x90, 0x52, 0xFF}}},
     {0x90, 0x50, 0x03, 0xFF},
     1},
    {"socket 1 with bytes behind it is no value",
     ReplyMode::Inquiry,
     {{0x90, 0x51, 0x02, 0xFF}},
     ReplyEnd::None},

    // Inquiries.
    {"a value digit by digit",
     ReplyMode::Inquiry,
     {{0x90, 0x50}, {0x01}, {0x02}, {0x03}, {0x04}, {0xFF}},
     ReplyEnd::Value},
    {"a value after an acknowledge",
     ReplyMode::Inquiry,
     {{0x90, 0x41, 0xFF}, {0x90, 0x50, 0x02, 0xFF}},
     ReplyEnd::Value},
    {"a completion without a value", ReplyMode::Inquiry, {{0x90, 0x50}, {0xFF}}, ReplyEnd::Value},
    {"a one-byte value of 0xFF split after it",
     ReplyMode::Inquiry,
     {{0x90, 0x50, 0xFF}, {0xFF}},
     ReplyEnd::Value,
     {},
     {},
     1},
    {"a four-byte value waits for its fourth byte",
     ReplyMode::Inquiry,
     {{0x90, 0x50, 0x01, 0x02, 0x03}, {0x04, 0xFF}},
     ReplyEnd::Value,
     {},
     {},
     4},
    {"a value longer than its width runs to its terminator",
     ReplyMode::Inquiry,
     {{0x90, 0x50, 0x00, 0x00}, {0x01, 0x02}, {0xFF}},
     ReplyEnd::Value,
     {},
     {},
     2},
    {"an inquiry refused", ReplyMode::Inquiry, {{0x90, 0x60}, {0x02, 0xFF}}, ReplyEnd::ErrorReply},
    {"an inquiry answered by another address",
     ReplyMode::Inquiry,
     {{0xB0, 0x50, 0x02, 0xFF}},
     ReplyEnd::Undefined},
};

// Plays each row through a fresh ReplyArrival, so no acknowledge carries over from the row before.
// Follow is handed the whole buffer each time, not just the new piece, and one piece may need
// several calls: one for every message taken out, then one that finds nothing more to take.
TEST(ReplyArrival, EndsAtTheFirstPieceThatCompletesTheAnswer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Address 1 makes 0x90 the expected header; the rows are written for that.
    ReplyArrival arrival(c.mode, 1, c.valueWidth);
    // Shrinks as messages are taken out, while all keeps every byte that arrived. Without the
    // second buffer, a row that expects nothing taken out could not show that its bytes were left
    // alone.
    Bytes received;
    Bytes all;
    std::vector<Passed> passed;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      received.insert(received.end(), c.pieces[i].begin(), c.pieces[i].end());
      all.insert(all.end(), c.pieces[i].begin(), c.pieces[i].end());
      // Declared outside the loop because its last value is needed below: the loop stops at the
      // step that passed nothing over, and that step carries the end to check.
      ArrivalStep step;
      // As the link does: take out what answers nothing, then look again.
      while ((step = arrival.Follow(received)).passedOver != PassedOver::None) {
        // Must come before the iterators are formed, since going past the end of the vector is
        // undefined behaviour. A failed ASSERT returns from the test, so the remaining rows are
        // not run.
        ASSERT_LE(step.offset + step.length, received.size());
        const auto from = received.begin() + static_cast<std::ptrdiff_t>(step.offset);
        // Copies the bytes before the erase, which invalidates from and would leave nothing to
        // compare.
        passed.push_back(
            {step.passedOver, Bytes(from, from + static_cast<std::ptrdiff_t>(step.length))});
        // The next offset counts from the shortened buffer. In the row with another camera's
        // change, B0 38 FF 90 41 FF loses its first three bytes, and the next call sees 90 41 FF.
        // In the byte-by-byte row the third piece makes 90 41 FF 90 38 FF 90 51; taking out the
        // middle message joins the rest into 90 41 FF 90 51, which the last FF completes.
        received.erase(from, from + static_cast<std::ptrdiff_t>(step.length));
      }
      // Every piece but the last must give None, so an end reported too early fails at the piece
      // that caused it, even if the last piece gives the right end.
      EXPECT_EQ(step.end, i + 1 == c.pieces.size() ? c.end : ReplyEnd::None) << "after piece " << i;
    }
    // Order counts here: messages are listed as they were taken out, across all pieces of the row.
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(received, c.passed.empty() ? all : c.kept);
  }
}

// The header moves up by 0x10 with each address: 0x90 for camera 1, so 0xB0 for camera 3.
TEST(ReplyArrival, FollowsTheCameraAddress) {
  ReplyArrival arrival(ReplyMode::Command, 3);
  EXPECT_EQ(arrival.Follow(Bytes{0xB0, 0x41, 0xFF, 0xB0, 0x51, 0xFF}).end, ReplyEnd::Completion);
  ReplyArrival other(ReplyMode::Command, 3);
  // Needs the second byte: a foreign header could still begin a network change, which is passed
  // over whichever camera sent it, so 90 alone would not settle it.
  EXPECT_EQ(other.Follow(Bytes{0x90, 0x41}).end, ReplyEnd::Undefined);
  // A new object, because the first has already seen an acknowledge, and Late here depends on
  // there having been none.
  ReplyArrival late(ReplyMode::Command, 3);
  const ArrivalStep step = late.Follow(Bytes{0xB0, 0x52, 0xFF});
  EXPECT_EQ(step.passedOver, PassedOver::Late)
      << "camera 3's own completion, before any acknowledge";
}

// Pins the exact words, so rewording one fails here. Wait has no row in the tables, so this is the
// one place in the test where it appears.
TEST(ReplyArrival, NamesEachEndForTheTrace) {
  EXPECT_EQ(ReplyEndWord(ReplyEnd::None), "");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Completion), "completion");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::ErrorReply), "error");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Value), "value");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Undefined), "undefined");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Wait), "wait");
  EXPECT_EQ(ReplyEndWord(ReplyEnd::Acknowledge), "acknowledge");
}

// A shared line is done with a command at its acknowledge: the completion
// that follows, in the same read or much later, is not waited for.
TEST(ReplyArrival, UntilAcknowledgeEndsAtTheAcknowledgeOrAnErrorInItsPlace) {
  struct AckCase {
    const char* what;
    std::vector<Bytes> pieces;
    ReplyEnd end;
    // Counted in the buffer after messages have been taken out. In the last row six bytes arrive,
    // the late completion's three are removed, and the acknowledge then ends at 3, not 6.
    std::size_t answerEnd;
    std::vector<Passed> passed{};
  };
  // In the second row the completion behind the acknowledge is neither waited for nor reported as
  // passed over: passed stays empty and answerEnd is 3 of the 6 bytes, which leaves 90 51 FF
  // behind the answer.
  const AckCase cases[] = {
      {"acknowledge in pieces", {{0x90}, {0x41}, {0xFF}}, ReplyEnd::Acknowledge, 3},
      {"acknowledge and completion together",
       {{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
       ReplyEnd::Acknowledge,
       3},
      {"error in the acknowledge's place", {{0x90, 0x60, 0x03}, {0xFF}}, ReplyEnd::ErrorReply, 4},
      {"another socket's completion first",
       {{0x90, 0x52, 0xFF, 0x90, 0x41, 0xFF}},
       ReplyEnd::Acknowledge,
       3,
       {{PassedOver::Late, {0x90, 0x52, 0xFF}}}},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built by a named function that takes just the address, where the other tests give a mode to
    // the constructor. The same bytes 90 41 FF that keep a Command waiting end this one.
    ReplyArrival arrival = ReplyArrival::UntilAcknowledge(1);
    Bytes received;
    std::vector<Passed> passed;
    ArrivalStep step;
    for (const Bytes& piece : c.pieces) {
      received.insert(received.end(), piece.begin(), piece.end());
      while ((step = arrival.Follow(received)).passedOver != PassedOver::None) {
        const auto from = received.begin() + static_cast<std::ptrdiff_t>(step.offset);
        passed.push_back(
            {step.passedOver, Bytes(from, from + static_cast<std::ptrdiff_t>(step.length))});
        received.erase(from, from + static_cast<std::ptrdiff_t>(step.length));
      }
    }
    // Looks at the step left after the last piece; the steps between pieces are overwritten
    // unchecked.
    EXPECT_EQ(step.end, c.end);
    EXPECT_EQ(arrival.answerEnd(), c.answerEnd);
    EXPECT_EQ(passed, c.passed);
  }
}

}  // namespace
}  // namespace pelmar::protocol
