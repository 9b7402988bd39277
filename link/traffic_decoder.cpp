#include "link/traffic_decoder.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "link/escape_controls.h"
#include "model/command_table.h"
#include "protocol/broadcast.h"
#include "protocol/camera_version.h"
#include "protocol/message.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "transport/serial_exception.h"

namespace pelmar::link {
namespace {

// Two digits without "0x", which callers add where they want it; the mask keeps a wider value from
// printing more.
std::string Hex2(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFFu);
  return text;
}

// Four digits with the prefix, cut to 16 bits: 300 gives "0x012C".
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

// A reply header is 0x90 for camera 1 up to 0xF0 for camera 7.
std::string HeaderOwner(std::uint8_t header) {
  // The high half less 8 is the address: 0xA0 gives camera 2. 0x80 or 0x95 is no reply header and
  // gets no owner.
  if ((header & 0x0F) == 0 && header >= 0x90) {
    return " (camera " + std::to_string((header >> 4) - 8) + ")";
  }
  return "";
}

std::string SocketWords(int socket) {
  return "socket " + std::to_string(socket);
}

// A segment's last byte stands where its terminator should: said when it is
// something else, or missing.
std::string TerminatorNote(const protocol::ReplySegment& segment) {
  // A cut segment is settled first, so `last` is consulted only for a whole one.
  if (!segment.whole) return " (cut before its terminator)";
  if (segment.last == protocol::kTerminator) return "";
  return " (0x" + Hex2(segment.last) + " in the place of its terminator)";
}

std::string SegmentWords(const protocol::ReplySegment& segment) {
  switch (segment.part) {
    case protocol::ReplyPart::Acknowledge:
      return "ACK " + SocketWords(segment.socket()) + TerminatorNote(segment);
    case protocol::ReplyPart::Completion:
      return "Completion " + SocketWords(segment.socket()) + TerminatorNote(segment);
    case protocol::ReplyPart::Value:
      return "Inquiry reply, value " + Hex4(segment.value) + TerminatorNote(segment);
    case protocol::ReplyPart::ErrorReply: {
      std::string words = "Error " + Hex2(segment.errorCode) + ": " +
                          std::string(protocol::ErrorCodeText(segment.errorCode));
      // An error in socket 0 goes without socket words, while an ACK or a completion names its
      // socket even when it is 0.
      if (segment.socket() != 0) words += ", " + SocketWords(segment.socket());
      return words + TerminatorNote(segment);
    }
  }
  return "";
}

constexpr std::string_view kNetworkChangeWords = "Network change: set the addresses again";
// Silence at the end of an exchange's fixed wait.
constexpr std::string_view kNothingWithinTheWait = "nothing within 100 ms";

std::string WaitWords(std::chrono::milliseconds wait) {
  return std::to_string(wait.count()) + " ms";
}

// A record made before waits were kept, or by a read that failed, holds none.
std::chrono::milliseconds WaitOf(const ExchangeRecord& record) {
  return record.wait.count() != 0 ? record.wait : protocol::kBroadcastWait;
}

// The bytes from where the walk stopped to the end, and why it stopped there.
std::string StopWords(const protocol::ReplyWalk& walk) {
  // These two stops are no complaint about the byte at the stop, so whatever follows them gets the
  // general words at the end.
  switch (walk.stop) {
    case protocol::ReplyStop::End:
    case protocol::ReplyStop::Value:
      break;
    case protocol::ReplyStop::ErrorReply:
      return "not read: the walk ends at the error reply";
    case protocol::ReplyStop::ForeignHeader:
      // With camera 1 expected, a reply from camera 2 reads "foreign header 0xA0 (camera 2),
      // expected 0x90".
      return "foreign header 0x" + Hex2(walk.stopByte) + HeaderOwner(walk.stopByte) +
             ", expected 0x" + Hex2(static_cast<unsigned>(walk.expectedHeader));
    case protocol::ReplyStop::NoKind:
      return "a header without its kind byte";
    case protocol::ReplyStop::NoErrorCode:
      // The low half of the kind byte is the socket: 0x61 is an error in socket 1. The same holds
      // for the completion below, where 0x51 is socket 1.
      return "Error reply cut before its code, " + SocketWords(walk.stopNextByte & 0x0F);
    case protocol::ReplyStop::NoValue:
      return "Completion " + SocketWords(walk.stopNextByte & 0x0F) + " without a value";
    case protocol::ReplyStop::UnknownKind:
      return "unknown reply kind 0x" + Hex2(walk.stopNextByte);
  }
  return "bytes the walk did not reach";
}

std::string SlotWords(const ExchangeRecord& record) {
  const bool button = record.slot >= model::kFirstButtonSlot;
  const int number = button ? record.slot - model::kFirstButtonSlot + 1 : record.slot + 1;
  std::string words = (button ? "button " : "row ") + std::to_string(number) + " \"" +
                      EscapeControls(record.slotName.data()) + "\" ";
  if (protocol::TraitsOf(record.kind).answer == protocol::AnswerForm::Value) {
    return words + "inquiry";
  }
  return words + "command, value " + Hex4(record.value);
}

protocol::ReplyMode ModeOf(const ExchangeRecord& record) {
  return protocol::ReplyModeOf(record.kind);
}

// The exception is built only for its text and is not thrown. Where it has no text for the number,
// the number itself is given.
std::string PortErrorWords(const ExchangeRecord& record) {
  char text[128];
  const transport::CSerialException error(record.portError, record.portErrorSource);
  if (error.DescribeError(text, sizeof text)) return text;
  return "error " + std::to_string(record.portError);
}

// A message taken out of a reply read as it arrived, in words: what it is,
// and why it is no part of the answer. Passing it over is no fault.
std::vector<DecodedMessage> PassedOverWords(const ExchangeRecord& record) {
  const std::span<const std::uint8_t> bytes = record.data();
  if (record.outcome == RecordOutcome::NetworkChange) {
    return {{0, bytes.size(),
             std::string(kNetworkChangeWords) +
                 (record.beforeExchange ? " (it came between exchanges: noticed, then purged)"
                                        : " (it answers no message: passed over)"),
             false}};
  }
  // Worded as a command's reply: a completion in socket 1 or 2 is never an
  // inquiry's value.
  std::vector<DecodedMessage> messages =
      DecodeReplies(bytes, protocol::ReplyMode::Command, record.cameraAddress);
  for (DecodedMessage& m : messages) m.fault = false;
  messages.back().words += ": late, for an earlier message (passed over)";
  return messages;
}

std::string DroppedWords(const ExchangeRecord& record) {
  // A record too short for a header decodes to nothing, so the cases below that quote a header
  // field fall back to 0.
  const std::optional<protocol::IpHeader> header = protocol::DecodeIpHeader(record.data());
  switch (record.dropReason) {
    case protocol::DropReason::OtherSender:
      return "datagram from " + EscapeControls(record.senderName()) +
             " dropped: not the camera's address";
    case protocol::DropReason::ShortHeader:
      return "datagram dropped: " + std::to_string(record.length) +
             " bytes, shorter than the 8-byte header";
    case protocol::DropReason::LengthMismatch:
      return "datagram dropped: its header gives a payload of " +
             std::to_string(header ? header->payloadLength : 0) + " bytes, which it does not carry";
    case protocol::DropReason::OtherPayloadType:
      return "datagram dropped: payload type " + Hex4(header ? header->payloadType : 0) +
             ", not a VISCA reply (" + Hex4(protocol::kViscaReplyType) + ")";
    case protocol::DropReason::OtherSequence:
      return "datagram dropped: sequence number " + std::to_string(header ? header->sequence : 0) +
             ", the exchange's is " + std::to_string(record.expectedSequence);
    case protocol::DropReason::None:
      break;
  }
  // Also the words for a dropped record that carries no reason.
  return "datagram dropped";
}

// A message written: its words, and what the port said when the writing
// failed, before the system took the bytes or as they left the line.
std::vector<DecodedMessage> SentWords(const ExchangeRecord& record, std::string words) {
  if (record.outcome == RecordOutcome::WriteFailed) {
    return {{0, record.length, words + ", not sent: " + PortErrorWords(record), true}};
  }
  if (record.portError != 0) {
    return {{0, record.length, words + "; the line failed as they left: " + PortErrorWords(record),
             true}};
  }
  return {{0, record.length, std::move(words), false}};
}

std::string ControlWords(const ExchangeRecord& record) {
  const std::string address = EscapeControls(record.senderName());
  const std::span<const std::uint8_t> payload = record.length > protocol::kIpHeaderSize
                                                    ? record.data().subspan(protocol::kIpHeaderSize)
                                                    : std::span<const std::uint8_t>{};
  switch (record.controlEvent) {
    case protocol::ControlEvent::ResetSent:
      return "sequence reset to " + address;
    case protocol::ControlEvent::ResetAnswered:
      return "control reply from " + address + ": counting anew";
    case protocol::ControlEvent::ResetRefused:
      return "control reply from " + address + ": error " + HexBytes(payload);
    case protocol::ControlEvent::VersionAsked:
      return "version inquiry to " + address + ", to find the camera";
    case protocol::ControlEvent::VersionAnswered:
      return "reply from " + address + ": the camera is there";
    // Named by the port's whole name: a by-id name may not fit the sender.
    case protocol::ControlEvent::PortGone:
      return "the device of " + EscapeControls(record.portName()) + " is gone (" +
             PortErrorWords(record) + "): the port is closed until it is back";
    case protocol::ControlEvent::PortBack:
      return "the device of " + EscapeControls(record.portName()) + " is back: reopened" +
             (record.lineSpeed != 0 ? " at " + std::to_string(record.lineSpeed) + " baud"
                                    : std::string());
    case protocol::ControlEvent::Reconnected:
      return "the connection to the camera had ended: connected again to " + address;
    // A note names files: their backslashes are shown as the system spells them.
    case protocol::ControlEvent::OperatorNote:
      return record.note ? EscapeControlsInPath(*record.note) : std::string();
    case protocol::ControlEvent::CameraChosen:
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

// False for an empty list.
bool AnyFault(const std::vector<DecodedMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const DecodedMessage& m) { return m.fault; });
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Two digits and a space for each byte, one more than needed as the first has no space: "90 41
  // FF" takes 8 of 9.
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ' ';
    text += Hex2(bytes[i]);
  }
  return text;
}

std::vector<DecodedMessage> DecodeReplies(std::span<const std::uint8_t> bytes,
                                          protocol::ReplyMode mode, int cameraAddress) {
  std::vector<DecodedMessage> messages;
  if (bytes.empty()) {
    messages.push_back({0, 0, std::string(kNothingWithinTheWait), true});
    return messages;
  }
  // The words follow the walk that judged the reply, step for step, from
  // what it saw: nothing here goes back into the bytes.
  const protocol::ReplyWalk walk = protocol::WalkReply(bytes, mode, cameraAddress);
  for (const protocol::ReplySegment& segment : walk.kept()) {
    messages.push_back({segment.offset, segment.length, SegmentWords(segment),
                        segment.part == protocol::ReplyPart::ErrorReply});
  }
  if (walk.segmentCount > walk.kept().size()) {
    // Only a reply longer than a read's buffer gets here (the camera's side).
    const protocol::ReplySegment& last = walk.kept().back();
    const std::size_t from = last.offset + last.length;
    messages.push_back({from, walk.stoppedAt - from,
                        std::to_string(walk.segmentCount - walk.kept().size()) +
                            " more acknowledges and completions",
                        false});
  }
  if (walk.stoppedAt < bytes.size()) {
    const std::size_t rest = bytes.size() - walk.stoppedAt;
    if (!walk.stoppedAtNetworkChange()) {
      messages.push_back({walk.stoppedAt, rest, StopWords(walk), true});
      return messages;
    }
    // The walk stops at a Network Change as at any kind it does not know (or
    // any other camera's header); the operator is still told what it means.
    std::string words(kNetworkChangeWords);
    if (walk.stop == protocol::ReplyStop::ForeignHeader) words += " (" + StopWords(walk) + ")";
    messages.push_back({walk.stoppedAt, protocol::kNetworkChangeLength, std::move(words), true});
    if (rest > protocol::kNetworkChangeLength) {
      messages.push_back({walk.stoppedAt + protocol::kNetworkChangeLength,
                          rest - protocol::kNetworkChangeLength,
                          "not read: the walk ends at the network change", true});
    }
  }
  return messages;
}

std::vector<DecodedMessage> DecodeBroadcastReply(std::span<const std::uint8_t> bytes,
                                                 protocol::Broadcast which,
                                                 std::chrono::milliseconds wait) {
  const bool addressSet = which == protocol::Broadcast::AddressSet;
  if (bytes.empty()) return {{0, 0, "nothing within " + WaitWords(wait), true}};
  std::vector<DecodedMessage> messages;
  const protocol::BroadcastReply reply = protocol::WalkBroadcastReply(bytes, which);
  for (std::size_t i = 0; i < reply.networkChanges; ++i) {
    messages.push_back({i * protocol::kNetworkChangeLength, protocol::kNetworkChangeLength,
                        std::string(kNetworkChangeWords), false});
  }
  const std::size_t from = reply.offset;
  switch (reply.status) {
    case protocol::BroadcastReplyStatus::Answered: {
      std::string words;
      if (addressSet) {
        words = "Address Set reply: " + std::to_string(reply.cameras) +
                (reply.cameras == 1 ? " camera" : " cameras") + ", addresses 1 to " +
                std::to_string(reply.cameras);
      } else {
        words = "IF_Clear reply: the broadcast came back round the chain";
      }
      messages.push_back({from, reply.length, std::move(words), false});
      break;
    }
    case protocol::BroadcastReplyStatus::NoneAddressed:
      messages.push_back({from, reply.length,
                          "Address Set reply: no camera took an address (it came back as it went)",
                          true});
      break;
    case protocol::BroadcastReplyStatus::Incomplete:
      if (from < bytes.size()) {
        messages.push_back(
            {from, bytes.size() - from,
             addressSet ? "an Address Set reply cut short" : "an IF_Clear reply cut short", true});
      }
      break;
    case protocol::BroadcastReplyStatus::NotTheReply:
      messages.push_back({from, bytes.size() - from,
                          addressSet ? "not an Address Set reply" : "not an IF_Clear reply", true});
      break;
  }
  const std::size_t end = from + reply.length;
  if (reply.length != 0 && end < bytes.size()) {
    messages.push_back({end, bytes.size() - end, "not read: after the broadcast's reply", true});
  }
  return messages;
}

std::vector<DecodedMessage> DecodeVersionReply(std::span<const std::uint8_t> bytes,
                                               int cameraAddress) {
  if (bytes.empty()) return {{0, 0, std::string(kNothingWithinTheWait), false}};
  const protocol::VersionReply reply = protocol::ReadVersionReply(bytes, cameraAddress);
  std::vector<DecodedMessage> messages;
  for (std::size_t at = 0; at < reply.offset; at += protocol::kNetworkChangeLength) {
    messages.push_back(
        {at, protocol::kNetworkChangeLength, std::string(kNetworkChangeWords), false});
  }
  const std::span<const std::uint8_t> rest = bytes.subspan(reply.offset);
  switch (reply.status) {
    case protocol::VersionReply::Status::Answered: {
      const protocol::CameraVersion& v = reply.version;
      messages.push_back({reply.offset, protocol::kVersionReplyLength,
                          "Version reply: vendor " + Hex4(v.vendor) + ", model " + Hex4(v.model) +
                              ", ROM " + Hex4(v.rom) + ", " + std::to_string(v.sockets) +
                              (v.sockets == 1 ? " socket" : " sockets"),
                          false});
      if (rest.size() > protocol::kVersionReplyLength) {
        messages.push_back({reply.offset + protocol::kVersionReplyLength,
                            rest.size() - protocol::kVersionReplyLength,
                            "not read: after the version reply", true});
      }
      break;
    }
    case protocol::VersionReply::Status::Refused:
    case protocol::VersionReply::Status::Unreadable:
    case protocol::VersionReply::Status::Other:
      // An error reply or another camera's: in the words every reply has.
      for (DecodedMessage m : DecodeReplies(rest, protocol::ReplyMode::Inquiry, cameraAddress)) {
        m.offset += reply.offset;
        m.fault = true;
        messages.push_back(std::move(m));
      }
      break;
    case protocol::VersionReply::Status::Incomplete:
      if (!rest.empty()) {
        messages.push_back({reply.offset, rest.size(), "a version reply cut short", true});
      }
      break;
  }
  return messages;
}

std::optional<protocol::Broadcast> BroadcastOfKind(MessageKind kind) {
  const protocol::MessageKindTraits& traits = protocol::TraitsOf(kind);
  if (traits.answer != protocol::AnswerForm::RoundTrip) return std::nullopt;
  return traits.broadcast;
}

std::string DescribeBroadcast(protocol::Broadcast which) {
  return which == protocol::Broadcast::AddressSet
             ? "Address Set broadcast: the first camera takes address 1"
             : "IF_Clear broadcast: every camera empties its command buffers";
}

// The second byte tells: 81 09 04 47 FF is an inquiry, 81 01 04 07 00 FF a command. Fewer than two
// bytes count as a command.
protocol::ReplyMode ModeOfMessage(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[1] == protocol::kInquiryCategory ? protocol::ReplyMode::Inquiry
                                                                     : protocol::ReplyMode::Command;
}

std::string DescribeMessageToCamera(std::span<const std::uint8_t> bytes) {
  // The shortest message is a header, one byte and the terminator. The size is tested first, as
  // the tests after it read the first and last bytes.
  if (bytes.size() < 3 || (bytes[0] & 0xF0) != 0x80 || bytes.back() != protocol::kTerminator) {
    return "bytes that belong to no message";
  }
  // Known broadcasts come before the general words, which would say no more than "command to
  // broadcast".
  if (const std::optional<protocol::Broadcast> broadcast = protocol::BroadcastOf(bytes)) {
    return "command to broadcast: " + DescribeBroadcast(*broadcast);
  }
  // The broadcast header is tested first because its low three bits are 0 and would read as
  // "camera 0".
  const std::string to = bytes[0] == protocol::kBroadcastHeader
                             ? "broadcast"
                             : "camera " + std::to_string(bytes[0] & 0x07);
  const bool inquiry = ModeOfMessage(bytes) == protocol::ReplyMode::Inquiry;
  return std::string(inquiry ? "inquiry" : "command") + " to " + to;
}

namespace {

// What came back to the record's message, walked as its exchange walked it
// (or, for a controller's, as the line's own exchange of that answer form
// would walk it).
std::vector<DecodedMessage> DecodeWhatCameBack(const ExchangeRecord& record) {
  const protocol::MessageKindTraits& traits = protocol::TraitsOf(record.kind);
  switch (traits.answer) {
    case protocol::AnswerForm::RoundTrip:
      return DecodeBroadcastReply(record.data(), traits.broadcast, WaitOf(record));
    case protocol::AnswerForm::Version:
      return DecodeVersionReply(record.data(), record.cameraAddress);
    case protocol::AnswerForm::Completion:
    case protocol::AnswerForm::Value:
    case protocol::AnswerForm::None:
      break;
  }
  return DecodeReplies(record.data(), ModeOf(record), record.cameraAddress);
}

// A controller's message that the share server passed to the line, and
// what came back to it, with the controller named: who asked, who is told.
std::vector<DecodedMessage> SharedWords(const ExchangeRecord& record) {
  const std::string controller = EscapeControls(record.senderName());
  const std::span<const std::uint8_t> bytes = record.data();
  if (record.outcome == RecordOutcome::Dropped) {
    return {{0, record.length,
             "from " + controller + ", not passed to the line: " +
                 std::string(protocol::ShareDropWord(record.shareDrop)) +
                 (record.shareDrop == protocol::ShareDrop::QueueFull
                      ? " (answered \"command buffer full\")"
                      : ""),
             true}};
  }
  if (record.outcome == RecordOutcome::ReadFailed) {
    // What had come of the turn's answer before the line raised, then the
    // error: nothing of it reached a controller.
    std::vector<DecodedMessage> messages =
        bytes.empty() ? std::vector<DecodedMessage>{} : DecodeWhatCameBack(record);
    messages.push_back({record.length, 0,
                        "read failed: " + PortErrorWords(record) +
                            (controller.empty() ? std::string() : ": " + controller + " gets none"),
                        true});
    return messages;
  }
  if (record.direction == Direction::Sent) {
    const std::string message =
        record.kind == MessageKind::SharedVersionInquiry
            ? "version inquiry to camera " + std::to_string(record.cameraAddress)
            : DescribeMessageToCamera(bytes);
    return SentWords(record, "from " + controller + ": " + message);
  }
  const std::optional<protocol::IpHeader> header = protocol::DecodeIpHeader(bytes);
  if (header && header->payloadType == protocol::kControlCommandType) {
    return {{0, record.length, "sequence reset from " + controller + ", answered 01", false}};
  }
  if (record.outcome == RecordOutcome::NoResponse) {
    std::vector<DecodedMessage> messages;
    if (!bytes.empty()) messages = DecodeWhatCameBack(record);
    messages.push_back(
        {record.length, 0,
         "no whole reply within " + WaitWords(record.wait) + ": " + controller + " gets none",
         true});
    return messages;
  }
  std::vector<DecodedMessage> messages =
      bytes.empty() ? std::vector<DecodedMessage>{} : DecodeWhatCameBack(record);
  if (record.outcome == RecordOutcome::Late && record.end == protocol::ReplyEnd::Wait) {
    // The answer of a message whose turn ended unanswered.
    messages.push_back({record.length, 0,
                        "too late for " + (controller.empty() ? "a controller gone" : controller) +
                            " (its turn ended after " + WaitWords(record.wait) +
                            "): passed to no controller",
                        true});
    return messages;
  }
  std::string to = record.outcome == RecordOutcome::NetworkChange ? "to no controller"
                   : controller.empty()                    ? "for no controller: not passed on"
                   : record.outcome == RecordOutcome::Late ? "later, to " + controller
                                                           : "to " + controller;
  if (record.end != protocol::ReplyEnd::None) {
    to += ", ended: " + std::string(protocol::ReplyEndWord(record.end));
  }
  messages.push_back({record.length, 0, std::move(to), false});
  return messages;
}

// A broadcast's answer: what came back, and the missing reply said.
std::vector<DecodedMessage> BroadcastAnswerWords(const ExchangeRecord& record) {
  std::vector<DecodedMessage> messages = DecodeWhatCameBack(record);
  // The exchange read to the end of its wait and showed a box for all but an
  // answered broadcast; Network Changes that no reply followed are no fault
  // in themselves, the reply missing after them is.
  if (record.outcome != RecordOutcome::Passed && !AnyFault(messages)) {
    const bool addressSet =
        protocol::TraitsOf(record.kind).broadcast == protocol::Broadcast::AddressSet;
    messages.push_back({record.length, 0,
                        std::string(addressSet ? "no Address Set reply" : "no IF_Clear reply") +
                            " within " + WaitWords(WaitOf(record)),
                        true});
  }
  return messages;
}

// A command's or an inquiry's reply: what came back, and what ended it.
std::vector<DecodedMessage> ReplyAnswerWords(const ExchangeRecord& record) {
  std::vector<DecodedMessage> messages = DecodeWhatCameBack(record);
  // Read with reply support off: put into words, judged by nobody.
  if (record.outcome == RecordOutcome::Unchecked) {
    for (DecodedMessage& m : messages) m.fault = false;
  }
  // Read as it arrived: what ended the exchange.
  if (record.end != protocol::ReplyEnd::None) {
    messages.push_back(
        {record.length, 0, "ended: " + std::string(protocol::ReplyEndWord(record.end)), false});
  }
  return messages;
}

// What came back to the record's message, in the words of its answer form.
std::vector<DecodedMessage> AnswerWords(const ExchangeRecord& record) {
  switch (protocol::TraitsOf(record.kind).answer) {
    case protocol::AnswerForm::RoundTrip:
      return BroadcastAnswerWords(record);
    case protocol::AnswerForm::Version:
      return DecodeWhatCameBack(record);
    case protocol::AnswerForm::Completion:
    case protocol::AnswerForm::Value:
    case protocol::AnswerForm::None:
      break;
  }
  return ReplyAnswerWords(record);
}

// The message written, named as its kind is.
std::string MessageWords(const ExchangeRecord& record) {
  const protocol::MessageKindTraits& traits = protocol::TraitsOf(record.kind);
  switch (traits.naming) {
    case protocol::MessageNaming::Slot:
      return SlotWords(record);
    case protocol::MessageNaming::Broadcast:
      return DescribeBroadcast(traits.broadcast);
    case protocol::MessageNaming::ToCamera:
      return std::string(traits.name) + " to camera " + std::to_string(record.cameraAddress);
    case protocol::MessageNaming::WithValue:
      return std::string(traits.name) + ", value " + Hex4(record.value);
    case protocol::MessageNaming::Controller:
    case protocol::MessageNaming::Port:
      break;
  }
  return DescribeMessageToCamera(record.data());
}

// What the port did with the bytes, or the camera's reply to them: before
// the message's kind says anything, what befell the record does.
std::vector<DecodedMessage> ReadFailedWords(const ExchangeRecord& record) {
  // What the exchange had read before the port raised, then the error.
  std::vector<DecodedMessage> messages;
  if (record.length != 0) messages = DecodeWhatCameBack(record);
  messages.push_back({record.length, 0, "read failed: " + PortErrorWords(record), true});
  return messages;
}

std::vector<DecodedMessage> ControlRecordWords(const ExchangeRecord& record) {
  const bool fault =
      record.outcome == RecordOutcome::ErrorReply || record.outcome == RecordOutcome::Gone;
  return {{0, record.length, ControlWords(record), fault}};
}

}  // namespace

std::vector<DecodedMessage> DecodeRecord(const ExchangeRecord& record) {
  const protocol::MessageNaming naming = protocol::TraitsOf(record.kind).naming;
  if (naming == protocol::MessageNaming::Controller) return SharedWords(record);
  if (record.outcome == RecordOutcome::Dropped) {
    return {{0, record.length, DroppedWords(record), true}};
  }
  if (naming == protocol::MessageNaming::Port) return ControlRecordWords(record);
  if (record.outcome == RecordOutcome::ReadFailed) return ReadFailedWords(record);
  // Before the kinds: a Network Change found before an exchange keeps the
  // kind of the exchange before it, which may be a broadcast's.
  if (record.outcome == RecordOutcome::NetworkChange || record.outcome == RecordOutcome::Late) {
    return PassedOverWords(record);
  }
  if (record.direction == Direction::Received) return AnswerWords(record);
  return SentWords(record, MessageWords(record));
}

}  // namespace pelmar::link
