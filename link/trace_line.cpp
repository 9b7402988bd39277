// The trace's line: one record, or one message the camera saw, as a
// tab-separated line whose columns scripts and both ends of a session share.
#include "link/trace_line.h"

#include <cstdio>
#include <optional>

#include "link/escape_controls.h"
#include "link/traffic_decoder.h"
#include "protocol/broadcast.h"
#include "protocol/camera_version.h"

namespace pelmar::link {
namespace {

// Turns an exchange record, or raw bytes the camera's side saw, into one line of nine
// tab-separated columns. Each public formatter gets its messages from the traffic decoder and
// hands them to TraceLine, which sets the column order for both ends. A column with nothing to say
// stays empty but keeps its tab, so positions never shift. Times are in milliseconds with three
// decimals: 1234567 ns gives "1.235".
std::string Milliseconds(std::chrono::nanoseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                std::chrono::duration<double, std::milli>(duration).count());
  return text;
}

}  // namespace

std::string_view OutcomeKeyword(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::Sent:
      return "sent";
    // A failed write and a failed read share this word; the decoded words column tells them apart.
    case RecordOutcome::WriteFailed:
      return "failed";
    case RecordOutcome::Passed:
      return "passed";
    case RecordOutcome::Value:
      return "value";
    case RecordOutcome::ErrorReply:
      return "error";
    case RecordOutcome::ForeignHeader:
      return "foreign";
    case RecordOutcome::Unrecognised:
      return "unrecognised";
    case RecordOutcome::NoResponse:
      return "none";
    case RecordOutcome::Unchecked:
      return "unchecked";
    case RecordOutcome::Dropped:
      return "dropped";
    case RecordOutcome::ReadFailed:
      return "failed";
    case RecordOutcome::NetworkChange:
      return "network-change";
    case RecordOutcome::Late:
      return "late";
    case RecordOutcome::Gone:
      return "gone";
    case RecordOutcome::Reopened:
      return "reopened";
    case RecordOutcome::Noted:
      return "noted";
  }
  // There is no default case: a value outside the enumerators ends here and reads like
  // Unrecognised.
  return "unrecognised";
}

namespace {

std::string JoinWords(const std::vector<DecodedMessage>& messages) {
  std::string words;
  for (const DecodedMessage& m : messages) {
    // The separator depends on text already being there, so an empty list gives an empty column
    // and two messages give "ACK socket 1; Completion socket 1".
    if (!words.empty()) words += "; ";
    words += m.words;
  }
  return words;
}

// The messages' words are appended as they are, so they must arrive without tabs or line ends;
// only the port is escaped here.
std::string TraceLine(const std::string& ms, std::string_view port, Direction direction,
                      const std::string& exchange, std::span<const std::uint8_t> bytes,
                      std::string_view outcome, const std::vector<DecodedMessage>& messages,
                      const std::string& sinceWrite) {
  std::string line = ms;
  line += '\t';
  line += EscapeControls(port);
  line += direction == Direction::Sent ? "\tout\t" : "\tin\t";
  line += exchange;
  line += '\t';
  line += HexBytes(bytes);
  line += '\t';
  line += outcome;
  line += '\t';
  // One faulty message among several marks the whole line.
  line += AnyFault(messages) ? kFaultMark : std::string_view();
  line += '\t';
  line += sinceWrite;
  line += '\t';
  line += JoinWords(messages);
  return line;
}

}  // namespace

std::string FormatTraceLine(const ExchangeRecord& record) {
  // A Network Change found before its exchange wrote anything has no write
  // to count from.
  const bool afterWrite = record.direction == Direction::Received && !record.beforeExchange;
  // Without a write to count from, the time column is left empty rather than "0.000", which would
  // read as a measured time.
  return TraceLine(Milliseconds(record.sincePortOpened), record.portName(), record.direction,
                   std::to_string(record.exchange), record.data(), OutcomeKeyword(record.outcome),
                   DecodeRecord(record), afterWrite ? Milliseconds(record.sinceWrite) : "");
}

std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  protocol::ReplyMode mode, int cameraAddress) {
  const bool reply = direction == Direction::Received;
  // An empty reply still yields a message, the fault "nothing within 100 ms", while bytes going to
  // the camera become a single message that is never a fault.
  const std::vector<DecodedMessage> messages =
      reply ? DecodeReplies(bytes, mode, cameraAddress)
            : std::vector<DecodedMessage>{{0, bytes.size(), DescribeMessageToCamera(bytes), false}};
  // "reply" and "received" are not among OutcomeKeyword's words. The exchange and since-write
  // columns stay empty, as this side has neither.
  return TraceLine(Milliseconds(sinceStart), port, direction, "", bytes,
                   reply ? "reply" : "received", messages, "");
}

std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  std::span<const std::uint8_t> answered) {
  const std::optional<protocol::Broadcast> broadcast = protocol::BroadcastOf(answered);
  if (direction == Direction::Received && protocol::IsVersionInquiry(answered)) {
    return TraceLine(Milliseconds(sinceStart), port, direction, "", bytes, "reply",
                     DecodeVersionReply(bytes, answered[0] & 0x07), "");
  }
  if (direction != Direction::Received || !broadcast) {
    // The low three bits of the header give the address, so 0x83 means camera 3. The empty test
    // must come before the index; with nothing answered, address 1 is assumed.
    const int address = answered.empty() ? 1 : answered[0] & 0x07;
    // Messages to the camera also take this path, where mode and address go unused.
    return FormatCameraTraceLine(sinceStart, port, direction, bytes, ModeOfMessage(answered),
                                 address);
  }
  return TraceLine(Milliseconds(sinceStart), port, direction, "", bytes, "reply",
                   DecodeBroadcastReply(bytes, *broadcast), "");
}

std::string LostRecordsLine(std::uint64_t count) {
  // A trace line starts with its time, so the leading "#" lets a script tell this one apart. Only
  // a count of 1 takes the singular.
  return "# " + std::to_string(count) + (count == 1 ? " record" : " records") +
         " dropped here: the log keeps the latest " + std::to_string(ExchangeLog::kCapacity);
}

}  // namespace pelmar::link
