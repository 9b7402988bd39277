// The traffic window's words for each message and the exchange log's
// records: what the link and the panel show of the traffic, apart from any
// port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/escape_controls.h"
#include "link/exchange_log.h"
#include "link/trace_line.h"
#include "link/traffic_decoder.h"

namespace pelmar::link {

using namespace protocol;
namespace {

using Bytes = std::vector<std::uint8_t>;

// Folds the fault flag into the text, so one vector comparison checks the number of messages,
// their order, their words and which are faults.
std::vector<std::string> WordsOf(const std::vector<DecodedMessage>& messages) {
  std::vector<std::string> words;
  for (const DecodedMessage& m : messages) words.push_back(m.words + (m.fault ? " !" : ""));
  return words;
}

// The expected header is 0x80 plus sixteen times the camera's address: 0x90 for camera 1, 0xB0 for
// camera 3. The high digit of the next byte gives the kind (4 acknowledge, 5 completion or value,
// 6 error) and the low digit the socket, so 0x52 is a completion on socket 2.
TEST(TrafficDecoder, NamesEveryKindOfReply) {
  const ReplyMode C = ReplyMode::Command;
  const ReplyMode I = ReplyMode::Inquiry;
  struct Case {
    const char* what;
    Bytes bytes;
    ReplyMode mode;
    int address;
    std::vector<std::string> words;  // " !" marks a fault
  };
  // The mode decides where a message ends. To an inquiry, 90 50 02 FF is one value, 0x0002; to a
  // command it is a three-byte completion followed by a stray 0xFF. A value of four bytes carries
  // one hex digit in each, so 00 04 00 00 gives 0x0400. A wrong byte in the terminator's place is
  // named but is no fault, while a foreign header, an unknown kind and an empty reply are faults.
  const Case cases[] = {
      {"acknowledge and completion",
       {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF},
       C,
       1,
       {"ACK socket 1", "Completion socket 1"}},
      {"second socket, camera 3",
       {0xB0, 0x42, 0xFF, 0xB0, 0x52, 0xFF},
       C,
       3,
       {"ACK socket 2", "Completion socket 2"}},
      {"inquiry value in digit bytes",
       {0x90, 0x50, 0x00, 0x04, 0x00, 0x00, 0xFF},
       I,
       1,
       {"Inquiry reply, value 0x0400"}},
      {"inquiry value in one byte",
       {0x90, 0x50, 0x02, 0xFF},
       I,
       1,
       {"Inquiry reply, value 0x0002"}},
      {"inquiry value after an acknowledge",
       {0x90, 0x41, 0xFF, 0x90, 0x50, 0x02, 0xFF},
       I,
       1,
       {"ACK socket 1", "Inquiry reply, value 0x0002"}},
      {"inquiry value whose last byte is no terminator",
       {0x90, 0x51, 0x07, 0x08},
       I,
       1,
       {"Inquiry reply, value 0x0007 (0x08 in the place of its terminator)"}},
      {"message length",
       {0x90, 0x60, 0x01, 0xFF},
       C,
       1,
       {"Error 01: Message length error (>14 bytes) !"}},
      {"syntax", {0x90, 0x60, 0x02, 0xFF}, C, 1, {"Error 02: Syntax Error !"}},
      {"buffer full, on a socket",
       {0x90, 0x61, 0x03, 0xFF},
       C,
       1,
       {"Error 03: Command buffer ful), socket 1 !"}},
      {"cancelled", {0x90, 0x62, 0x04, 0xFF}, C, 1, {"Error 04: Command cancelled, socket 2 !"}},
      {"no socket", {0x90, 0x60, 0x05, 0xFF}, C, 1, {"Error 05: No socket (to be cancelled) !"}},
      {"not executable",
       {0x90, 0x61, 0x41, 0xFF},
       I,
       1,
       {"Error 41: Command not executable in current mode, socket 1 !"}},
      {"unknown code", {0x90, 0x60, 0x7E, 0xFF}, C, 1, {"Error 7E: Don't know !"}},
      {"bytes after an error reply are not read",
       {0x90, 0x60, 0x02, 0xFF, 0x90, 0x41, 0xFF},
       C,
       1,
       {"Error 02: Syntax Error !", "not read: the walk ends at the error reply !"}},
      {"error reply cut before its code",
       {0x90, 0x41, 0xFF, 0x90, 0x60},
       C,
       1,
       {"ACK socket 1", "Error reply cut before its code, socket 0 !"}},
      {"another camera's header",
       {0xA0, 0x41, 0xFF},
       C,
       1,
       {"foreign header 0xA0 (camera 2), expected 0x90 !"}},
      {"noise", {0x12, 0x34, 0xFF}, C, 1, {"foreign header 0x12, expected 0x90 !"}},
      {"unknown kind", {0x90, 0x77, 0xFF}, C, 1, {"unknown reply kind 0x77 !"}},
      {"acknowledge on socket 3", {0x90, 0x43, 0xFF}, C, 1, {"unknown reply kind 0x43 !"}},
      {"a lone terminator", {0xFF}, C, 1, {"foreign header 0xFF, expected 0x90 !"}},
      {"a header alone", {0x90}, I, 1, {"a header without its kind byte !"}},
      // A command's replies are three bytes each: a completion that carries
      // data leaves its terminator where the next header should be.
      {"completion with data to a command",
       {0x90, 0x50, 0x02, 0xFF},
       C,
       1,
       {"Completion socket 0 (0x02 in the place of its terminator)",
        "foreign header 0xFF, expected 0x90 !"}},
      {"acknowledge with a byte too many",
       {0x90, 0x41, 0x00, 0xFF},
       C,
       1,
       {"ACK socket 1 (0x00 in the place of its terminator)",
        "foreign header 0xFF, expected 0x90 !"}},
      {"completion without a value to an inquiry",
       {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF},
       I,
       1,
       {"ACK socket 1", "Completion socket 1 without a value !"}},
      {"tail without terminator",
       {0x90, 0x41, 0xFF, 0x90, 0x51},
       C,
       1,
       {"ACK socket 1", "Completion socket 1 (cut before its terminator)"}},
      {"nothing", {}, C, 1, {"nothing within 100 ms !"}},
      // The walk stops at a Network Change as at any kind it does not know;
      // the words say what it means.
      {"a network change", {0x90, 0x38, 0xFF}, C, 1, {"Network change: set the addresses again !"}},
      {"a network change in front of the replies",
       {0x90, 0x38, 0xFF, 0x90, 0x41, 0xFF},
       I,
       1,
       {"Network change: set the addresses again !",
        "not read: the walk ends at the network change !"}},
      {"another camera's network change",
       {0xB0, 0x38, 0xFF},
       C,
       1,
       {"Network change: set the addresses again (foreign header 0xB0 (camera 3), expected 0x90) "
        "!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WordsOf(DecodeReplies(c.bytes, c.mode, c.address)), c.words);
  }
}

// Every byte of a reply is in exactly one of its messages, in order: the
// words cover what the walk saw and nothing twice.
TEST(TrafficDecoder, MessagesCoverTheReplyOnceInOrder) {
  // These include the places where the walk stops early or loses step: an error, a foreign header,
  // a cut reply, a network change. The bytes left over must still come back as a message.
  const Bytes replies[] = {
      {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF},
      {0x90, 0x50, 0x02, 0xFF},
      {0x90, 0x60, 0x02, 0xFF, 0x90, 0x41, 0xFF, 0x00},
      {0xA0, 0x41, 0xFF, 0x90, 0x51, 0xFF},
      {0x90, 0x41, 0xFF, 0x90, 0x60},
      {0x90, 0x41, 0xFF, 0x90, 0x38, 0xFF, 0x90, 0x51, 0xFF},
  };
  for (const Bytes& reply : replies) {
    // The two modes split the same bytes differently: 90 50 02 FF is one message of four bytes to
    // an inquiry, and three bytes plus one to a command.
    for (const ReplyMode mode : {ReplyMode::Command, ReplyMode::Inquiry}) {
      SCOPED_TRACE(HexBytes(reply));
      std::size_t next = 0;
      for (const DecodedMessage& m : DecodeReplies(reply, mode, 1)) {
        // Starting where the last message ended rules out gaps and overlaps; the check after the
        // loop rules out a missing tail. For 90 41 FF 90 60, next goes from 0 to 3 to 5.
        EXPECT_EQ(m.offset, next);
        next = m.offset + m.length;
      }
      EXPECT_EQ(next, reply.size());
    }
  }
}

TEST(TrafficDecoder, MessagesToTheCameraAndTheirBytes) {
  // The low digit of the header is the camera's address, with 8 for broadcast, and the byte after
  // it tells a command (0x01) from an inquiry (0x09).
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}),
            "command to camera 1");
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x83, 0x09, 0x04, 0x47, 0xFF}), "inquiry to camera 3");
  // The two broadcasts are named; any other message to the broadcast header is not.
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x88, 0x01, 0x00, 0x01, 0xFF}),
            "command to broadcast: IF_Clear broadcast: every camera empties its command buffers");
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x88, 0x30, 0x01, 0xFF}),
            "command to broadcast: Address Set broadcast: the first camera takes address 1");
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x88, 0x01, 0x04, 0x00, 0x02, 0xFF}),
            "command to broadcast");
  EXPECT_EQ(DescribeMessageToCamera(Bytes{0x41, 0xFF}), "bytes that belong to no message");
  EXPECT_EQ(HexBytes(Bytes{0x81, 0x0A, 0xFF}), "81 0A FF");
  // The backslash is doubled so that an escaped tab can't be mistaken for a backslash and a t in
  // the data. In a path it stays single, which keeps a Windows path readable.
  EXPECT_EQ(EscapeControls("a\tb\\c\x01"), "a\\tb\\\\c\\x01");
  EXPECT_EQ(EscapeControlsInPath("C:\\Program Files\\a\tb\x01"), "C:\\Program Files\\a\\tb\\x01");
}

// The values number the records in order of appending. After 2053 appends (a capacity of 2048 plus
// 5) the values 0 to 4 are gone, at(0) holds 5 and the last record holds 2052.
TEST(ExchangeLog, KeepsTheLatestRecordsAndCountsWhatDroppedOut) {
  ExchangeLog log;
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < ExchangeLog::kCapacity + extra; ++i) {
    ExchangeRecord* record = log.Append(ExchangeRecord::Clock::now());
    ASSERT_NE(record, nullptr);
    record->value = static_cast<std::uint16_t>(i);
  }
  EXPECT_EQ(log.size(), ExchangeLog::kCapacity);
  EXPECT_EQ(log.dropped(), extra);
  EXPECT_EQ(log.total(), ExchangeLog::kCapacity + extra);
  EXPECT_EQ(log.at(0).value, extra) << "the oldest left first";
  EXPECT_EQ(log.at(log.size() - 1).value, ExchangeLog::kCapacity + extra - 1);

  // Clear empties the log but leaves the running total alone. A disabled log returns null and
  // counts nothing, so a caller that may meet one must test the pointer before writing to it.
  log.Clear();
  EXPECT_EQ(log.size(), 0u);
  log.SetEnabled(false);
  EXPECT_EQ(log.Append(ExchangeRecord::Clock::now()), nullptr);
  EXPECT_EQ(log.total(), ExchangeLog::kCapacity + extra);
}

// The trace writer is told, at their place, how many records the ring pushed
// out before they were written; records cleared away are not counted lost.
TEST(ExchangeLog, TellsWhereRecordsWereLostBeforeTheyWereVisited) {
  ExchangeLog log;
  // The reader's place in the log. VisitNewerThan moves it forward, so a later visit does not
  // repeat records already seen.
  std::uint64_t seen = 0;
  std::vector<std::string> visits;
  // Records and losses go into one vector, so the test also sees where among the records the loss
  // was told.
  auto visit = [&] {
    log.VisitNewerThan(
        seen, [&](const ExchangeRecord& r) { visits.push_back(std::to_string(r.value)); },
        [&](std::uint64_t lost) { visits.push_back(LostRecordsLine(lost)); });
  };
  auto append = [&](std::size_t count, std::uint16_t first) {
    for (std::size_t i = 0; i < count; ++i)
      log.Append(ExchangeRecord::Clock::now())->value = static_cast<std::uint16_t>(first + i);
  };
  append(2, 0);
  visit();
  EXPECT_EQ(visits, (std::vector<std::string>{"0", "1"}));

  visits.clear();
  // Values 2 to 2052 go in, 2051 records for 2048 places, so 2, 3 and 4 are pushed out unvisited.
  // Records 0 and 1 left the ring too, but they had been visited and are not in the count of 3.
  append(ExchangeLog::kCapacity + 3, 2);  // one action's records: more than the ring holds
  visit();
  ASSERT_EQ(visits.size(), ExchangeLog::kCapacity + 1);
  EXPECT_EQ(visits[0], "# 3 records dropped here: the log keeps the latest 2048");
  EXPECT_EQ(visits[1], "5") << "the first record still held follows the loss";
  EXPECT_EQ(visits.back(), std::to_string(ExchangeLog::kCapacity + 4));

  visits.clear();
  append(1, 7);
  // Record 7 is cleared before a visit could show it; the next visit brings 8 with no loss line
  // ahead of it.
  log.Clear();
  append(1, 8);
  visit();
  EXPECT_EQ(visits, (std::vector<std::string>{"8"}));
}

// A by-id name is about 100 bytes, with whatever the adapter's maker wrote in
// it; the record keeps all of it, and a record made before the next port
// keeps its own.
TEST(ExchangeLog, RecordsKeepThePortsWholeName) {
  const std::string byId =
      "/dev/serial/by-id/usb-Caf\xC3\xA9_Cam\xC3\xA9ra_S\xC3\xA9rie_\xE2\x80\x94_RS-232_Adapter_"
      "\xC3\xA9T232R_USB_UART_A10K6ZQH7B-if00-port0";
  // Both assertions guard the test's own data: with a shorter name, or no two-byte letter at bytes
  // 62 and 63, the comparisons below would prove little.
  ASSERT_GE(byId.size(), 100u);
  ASSERT_EQ(byId.substr(62, 2), "\xC3\xA9") << "a character across the old 63-byte cut";
  ExchangeLog log;
  log.NotePortOpened(byId);
  log.Append(ExchangeRecord::Clock::now());
  log.NotePortOpened("tcp:camera.invalid:5678");
  log.Append(ExchangeRecord::Clock::now());
  EXPECT_EQ(log.at(0).portName(), byId);
  EXPECT_EQ(log.at(1).portName(), "tcp:camera.invalid:5678");
  // The name is the second tab-separated field. Taking one byte more than its length brings in the
  // tab that follows, which proves that nothing was cut off or added.
  const std::string line = FormatTraceLine(log.at(0));
  EXPECT_EQ(line.substr(line.find('\t') + 1, byId.size() + 1), byId + "\t");
}

}  // namespace
}  // namespace pelmar::link
