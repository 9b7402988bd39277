#include "link/traffic_decoder.h"

#include <cstdio>
#include <optional>

#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "model/command_table.h"

namespace pelmar::link {
namespace {

std::string Hex2(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFFu);
  return text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

std::string Milliseconds(std::chrono::nanoseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                std::chrono::duration<double, std::milli>(duration).count());
  return text;
}

// A reply header is 0x90 for camera 1 up to 0xF0 for camera 7.
std::string HeaderOwner(std::uint8_t header) {
  if ((header & 0x0F) == 0 && header >= 0x90) {
    return " (camera " + std::to_string((header >> 4) - 8) + ")";
  }
  return "";
}

struct ReplyWords {
  std::string words;
  bool fault = true;  // anything but an acknowledge, a completion or a value
};

ReplyWords DescribeReply(std::span<const std::uint8_t> message, int expectedHeader) {
  const std::uint8_t header = message[0];
  if (header != expectedHeader) {
    return {"foreign header 0x" + Hex2(header) + HeaderOwner(header) + ", expected 0x" +
            Hex2(static_cast<unsigned>(expectedHeader))};
  }
  if (message.size() < 3) return {"bytes that belong to no message"};
  const std::uint8_t kind = message[1];
  const unsigned socket = kind & 0x0F;
  const std::span<const std::uint8_t> payload = message.subspan(2, message.size() - 3);
  switch (kind & 0xF0) {
    case 0x40:
      return {"ACK socket " + std::to_string(socket), false};
    case 0x50:
      if (payload.empty()) return {"Completion socket " + std::to_string(socket), false};
      return {"Inquiry reply, value " + Hex4(AssembleValue(payload)), false};
    case 0x60: {
      if (payload.empty()) return {"Error without a code, socket " + std::to_string(socket)};
      std::string words =
          "Error " + Hex2(payload[0]) + ": " + std::string(ErrorCodeText(payload[0]));
      if (socket != 0) words += ", socket " + std::to_string(socket);
      return {std::move(words)};
    }
    default:
      return {"unknown reply kind 0x" + Hex2(kind)};
  }
}

std::string SlotWords(const ExchangeRecord& record) {
  const bool button = record.slot >= model::kFirstButtonSlot;
  const int number = button ? record.slot - model::kFirstButtonSlot + 1 : record.slot + 1;
  std::string words = (button ? "button " : "row ") + std::to_string(number) + " \"" +
                      EscapeControls(record.slotName.data()) + "\" ";
  if (record.kind == MessageKind::Inquiry) return words + "inquiry";
  return words + "command, value " + Hex4(record.value);
}

std::string DroppedWords(const ExchangeRecord& record) {
  const std::optional<IpHeader> header = DecodeIpHeader(record.data());
  switch (record.dropReason) {
    case DropReason::OtherSender:
      return "datagram from " + EscapeControls(record.senderName()) +
             " dropped: not the camera's address";
    case DropReason::ShortHeader:
      return "datagram dropped: " + std::to_string(record.length) +
             " bytes, shorter than the 8-byte header";
    case DropReason::LengthMismatch:
      return "datagram dropped: its header gives a payload of " +
             std::to_string(header ? header->payloadLength : 0) + " bytes, which it does not carry";
    case DropReason::OtherPayloadType:
      return "datagram dropped: payload type " + Hex4(header ? header->payloadType : 0) +
             ", not a VISCA reply (" + Hex4(kViscaReplyType) + ")";
    case DropReason::OtherSequence:
      return "datagram dropped: sequence number " + std::to_string(header ? header->sequence : 0) +
             ", the exchange's is " + std::to_string(record.expectedSequence);
    case DropReason::None:
      break;
  }
  return "datagram dropped";
}

std::string ControlWords(const ExchangeRecord& record) {
  const std::string address = EscapeControls(record.senderName());
  const std::span<const std::uint8_t> payload = record.length > kIpHeaderSize
                                                    ? record.data().subspan(kIpHeaderSize)
                                                    : std::span<const std::uint8_t>{};
  switch (record.controlEvent) {
    case ControlEvent::ResetSent:
      return "sequence reset to " + address;
    case ControlEvent::ResetAnswered:
      return "control reply from " + address + ": counting anew";
    case ControlEvent::ResetRefused:
      return "control reply from " + address + ": error " + HexBytes(payload);
    case ControlEvent::CameraChosen:
      break;
  }
  const std::string count = std::to_string(record.value);
  if (record.value <= 1) return "camera at " + address;
  if (record.outcome == RecordOutcome::NoResponse) {
    return "camera at " + address + ": none of the name's " + count +
           " addresses answered, the first is used";
  }
  return "camera at " + address + ", the first of the name's " + count + " addresses to answer";
}

}  // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ' ';
    text += Hex2(bytes[i]);
  }
  return text;
}

std::vector<DecodedMessage> DecodeReplies(std::span<const std::uint8_t> bytes, int cameraAddress) {
  std::vector<DecodedMessage> messages;
  if (bytes.empty()) {
    messages.push_back({0, 0, "nothing within 100 ms", true});
    return messages;
  }
  const int expected = ExpectedReplyHeader(cameraAddress);
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != kTerminator) continue;
    const std::span<const std::uint8_t> message = bytes.subspan(start, i + 1 - start);
    ReplyWords reply = DescribeReply(message, expected);
    messages.push_back({start, message.size(), std::move(reply.words), reply.fault});
    start = i + 1;
  }
  if (start < bytes.size()) {
    messages.push_back(
        {start, bytes.size() - start, "bytes that belong to no message (no terminator)", true});
  }
  return messages;
}

std::string DescribeMessageToCamera(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3 || (bytes[0] & 0xF0) != 0x80 || bytes.back() != kTerminator) {
    return "bytes that belong to no message";
  }
  const std::string to =
      bytes[0] == 0x88 ? "broadcast" : "camera " + std::to_string(bytes[0] & 0x07);
  const bool inquiry = bytes[1] == kInquiryCategory;
  return std::string(inquiry ? "inquiry" : "command") + " to " + to;
}

std::vector<DecodedMessage> DecodeRecord(const ExchangeRecord& record) {
  if (record.outcome == RecordOutcome::Dropped) {
    return {{0, record.length, DroppedWords(record), true}};
  }
  if (record.kind == MessageKind::Control) {
    return {{0, record.length, ControlWords(record), record.outcome == RecordOutcome::ErrorReply}};
  }
  if (record.direction == Direction::Received) {
    return DecodeReplies(record.data(), record.cameraAddress);
  }
  return {{0, record.length, SlotWords(record), false}};
}

std::string_view OutcomeKeyword(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::Sent:
      return "sent";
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
    case RecordOutcome::Dropped:
      return "dropped";
  }
  return "unrecognised";
}

namespace {

std::string JoinWords(const std::vector<DecodedMessage>& messages) {
  std::string words;
  for (const DecodedMessage& m : messages) {
    if (!words.empty()) words += "; ";
    words += m.words;
  }
  return words;
}

std::string TraceLine(const std::string& ms, std::string_view port, Direction direction,
                      const std::string& exchange, std::span<const std::uint8_t> bytes,
                      std::string_view outcome, const std::string& sinceWrite,
                      const std::string& words) {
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
  line += sinceWrite;
  line += '\t';
  line += words;
  return line;
}

}  // namespace

std::string FormatTraceLine(const ExchangeRecord& record) {
  const bool reply = record.direction == Direction::Received;
  return TraceLine(Milliseconds(record.sincePortOpened), record.portName(), record.direction,
                   std::to_string(record.exchange), record.data(), OutcomeKeyword(record.outcome),
                   reply ? Milliseconds(record.sinceWrite) : "", JoinWords(DecodeRecord(record)));
}

std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  int cameraAddress) {
  const bool reply = direction == Direction::Received;
  const std::string words =
      reply ? JoinWords(DecodeReplies(bytes, cameraAddress)) : DescribeMessageToCamera(bytes);
  return TraceLine(Milliseconds(sinceStart), port, direction, "", bytes,
                   reply ? "reply" : "received", "", words);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x" + Hex2(byte);
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace pelmar::link
