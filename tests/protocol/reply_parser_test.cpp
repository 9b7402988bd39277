#include <gtest/gtest.h>

#include <vector>

#include "protocol/reply_parser.h"
#include "support/recorded_message.h"

namespace pelmar::protocol {
namespace {

using pelmar::testing::ErrorBox;
using pelmar::testing::MessageRecorder;
using pelmar::testing::RecordedMessage;
using pelmar::testing::WarningBox;

struct Case {
  const char* what;
  std::vector<std::uint8_t> reply;
  ReplyMode mode;
  std::int32_t address;
  std::uint16_t value;
  std::vector<RecordedMessage> messages;
};

std::string ErrorText(const char* detail) {
  return std::string("VISCA error response\n") + detail;
}

TEST(ParseReply, WalksEveryReplyKind) {
  const ReplyMode C = ReplyMode::Command;
  const ReplyMode I = ReplyMode::Inquiry;
  const Case cases[] = {
      {"acknowledge then completion", {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, C, 1, 0, {}},
      {"acknowledge alone", {0x90, 0x41, 0xFF}, C, 1, 0, {}},
      {"socket 2 kinds", {0x90, 0x42, 0xFF, 0x90, 0x52, 0xFF, 0x90, 0x50, 0xFF}, C, 1, 0, {}},
      {"completion with data to a command",
       {0x90, 0x50, 0x02, 0xFF},
       C,
       1,
       0,
       {ErrorBox("Undefined VISCA reply")}},
      {"foreign header", {0xA0, 0x41, 0xFF}, C, 1, 0, {ErrorBox("Undefined VISCA reply")}},
      {"foreign header after a good reply",
       {0x90, 0x41, 0xFF, 0x00},
       C,
       1,
       0,
       {ErrorBox("Undefined VISCA reply")}},
      {"address 7 answers with F0", {0xF0, 0x41, 0xFF, 0xF0, 0x51, 0xFF}, C, 7, 0, {}},
      {"address 9 expects a header no byte can hold",
       {0x10, 0x41, 0xFF},
       C,
       9,
       0,
       {ErrorBox("Undefined VISCA reply")}},
      {"header alone", {0x90}, C, 1, 0, {}},
      {"kind 0x40", {0x90, 0x40, 0xFF}, C, 1, 0, {}},
      // A Network Change is a kind the walk does not know: it ends there,
      // without a box; from another camera it is a foreign header.
      {"network change", {0x90, 0x38, 0xFF, 0x90, 0x50, 0x02, 0xFF}, I, 1, 0, {}},
      {"another camera's network change",
       {0xB0, 0x38, 0xFF},
       C,
       1,
       0,
       {ErrorBox("Undefined VISCA reply")}},
      {"kind 0x43", {0x90, 0x43, 0xFF}, I, 1, 0, {}},
      {"kind 0x63", {0x90, 0x63, 0x02, 0xFF}, C, 1, 0, {}},
      {"syntax error", {0x90, 0x60, 0x02, 0xFF}, C, 1, 0, {WarningBox(ErrorText("Syntax Error"))}},
      {"not executable",
       {0x90, 0x61, 0x41, 0xFF},
       C,
       1,
       0,
       {WarningBox(ErrorText("Command not executable in current mode"))}},
      {"length error",
       {0x90, 0x62, 0x01, 0xFF},
       I,
       1,
       0,
       {WarningBox(ErrorText("Message length error (>14 bytes)"))}},
      {"buffer full",
       {0x90, 0x60, 0x03, 0xFF},
       C,
       1,
       0,
       {WarningBox(ErrorText("Command buffer ful)"))}},
      {"cancelled",
       {0x90, 0x60, 0x04, 0xFF},
       C,
       1,
       0,
       {WarningBox(ErrorText("Command cancelled"))}},
      {"no socket",
       {0x90, 0x60, 0x05, 0xFF},
       C,
       1,
       0,
       {WarningBox(ErrorText("No socket (to be cancelled)"))}},
      {"code 0x00", {0x90, 0x60, 0x00, 0xFF}, C, 1, 0, {WarningBox(ErrorText("Don't know"))}},
      {"code 0xFF", {0x90, 0x60, 0xFF}, C, 1, 0, {WarningBox(ErrorText("Don't know"))}},
      {"walk ends at the first error",
       {0x90, 0x60, 0x02, 0xFF, 0x90, 0x60, 0x03, 0xFF},
       C,
       1,
       0,
       {WarningBox(ErrorText("Syntax Error"))}},
      {"error cut before its code", {0x90, 0x41, 0xFF, 0x90, 0x60}, C, 1, 0, {}},
      {"inquiry 0x1234", {0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}, I, 1, 0x1234, {}},
      {"inquiry after an acknowledge", {0x90, 0x41, 0xFF, 0x90, 0x50, 0x02, 0xFF}, I, 1, 2, {}},
      {"inquiry without payload", {0x90, 0x50, 0xFF}, I, 1, 0, {}},
      {"inquiry single byte", {0x90, 0x50, 0x0A, 0xFF}, I, 1, 10, {}},
      {"inquiry keeps the last four digits", {0x90, 0x50, 1, 2, 3, 4, 5, 0xFF}, I, 1, 0x2345, {}},
      {"inquiry adds whole bytes", {0x90, 0x50, 0x12, 0x34, 0xFF}, I, 1, 0x154, {}},
      {"inquiry cut after its kind", {0x90, 0x50}, I, 1, 0, {}},
      {"last byte is the terminator whatever it holds", {0x90, 0x51, 0x07, 0x08}, I, 1, 7, {}},
      {"inquiry at address 3", {0xB0, 0x50, 0x05, 0xFF}, I, 3, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageRecorder messages;
    EXPECT_EQ(ParseReply(c.reply, c.mode, c.address, messages), c.value);
    EXPECT_EQ(messages.messages, c.messages);
  }
}

// Every prefix of a reply, walked from a copy just that long, so that
// AddressSanitizer builds catch a read past its end. The walk stops where the
// bytes it was given say, and its segments run one after the other up to that
// stop: it never counts a byte the copy lacks, and takes in nothing after an
// error reply or a value, whatever follows them.
TEST(ParseReply, NeverReadsPastTheCount) {
  struct Prefix {
    ReplyStop stop;
    std::size_t stoppedAt;
    std::uint16_t value;
    bool errorBox;
  };
  struct Reply {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<Prefix> prefixes;  // one for each length from 1 to the whole reply
  };
  using enum ReplyStop;
  const Reply replies[] = {
      {"an error reply with a value behind it",
       {0x90, 0x41, 0xFF, 0x90, 0x60, 0x41, 0xFF, 0x90, 0x50, 1, 2},
       {{NoKind, 0, 0, false},  // 90: the header alone
        {End, 2, 0, false},     // 90 41: an acknowledge cut short still passes
        {End, 3, 0, false},
        {NoKind, 3, 0, false},
        {NoErrorCode, 3, 0, false},
        {ErrorReply, 6, 0, true},  // 90 60 41: the code without its terminator
        {ErrorReply, 7, 0, true},
        {ErrorReply, 7, 0, true},  // the value behind the error is never walked
        {ErrorReply, 7, 0, true},
        {ErrorReply, 7, 0, true},
        {ErrorReply, 7, 0, true}}},
      {"an acknowledge then a value",
       {0x90, 0x41, 0xFF, 0x90, 0x50, 0x01, 0x02, 0xFF},
       {{NoKind, 0, 0, false},
        {End, 2, 0, false},
        {End, 3, 0, false},
        {NoKind, 3, 0, false},
        {NoValue, 3, 0, false},   // 90 50: nothing before the last byte
        {NoValue, 3, 0, false},   // 90 50 01: the 01 is the last byte
        {Value, 7, 0x01, false},  // 90 50 01 02: 02 taken as the terminator
        {Value, 8, 0x12, false}}},
  };
  for (const Reply& reply : replies) {
    SCOPED_TRACE(reply.what);
    ASSERT_EQ(reply.prefixes.size(), reply.bytes.size());
    for (std::size_t n = 1; n <= reply.bytes.size(); ++n) {
      SCOPED_TRACE(n);
      const Prefix& expected = reply.prefixes[n - 1];
      const std::vector<std::uint8_t> exact(reply.bytes.begin(),
                                            reply.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      MessageRecorder messages;
      const ReplyWalk walk = WalkReply(exact, ReplyMode::Inquiry, 1, messages);
      EXPECT_EQ(static_cast<int>(walk.stop), static_cast<int>(expected.stop));
      EXPECT_EQ(walk.stoppedAt, expected.stoppedAt);
      EXPECT_EQ(walk.value, expected.value);
      std::size_t taken = 0;
      for (const ReplySegment& segment : walk.kept()) {
        EXPECT_EQ(segment.offset, taken) << "segments follow one another";
        taken += segment.length;
      }
      EXPECT_EQ(taken, walk.stoppedAt) << "the segments are what the walk consumed";
      EXPECT_EQ(messages.messages, expected.errorBox
                                       ? std::vector<RecordedMessage>{WarningBox(
                                             ErrorText("Command not executable in current mode"))}
                                       : std::vector<RecordedMessage>{});
    }
  }
}

}  // namespace
}  // namespace pelmar::protocol
