/*
 * Walks a camera's reply as a run of segments and turns the result into an outcome, an inquiry
 * value and, in one overload, a message box. The walker checks header and kind at its position and
 * moves on only when it takes a segment in; a stop leaves the position alone. WalkReply repeats
 * that step until it stops, then records the bytes found there. A value or an error reply ends the
 * walker for good, so each reply needs a fresh one.
 */
#include "protocol/reply_parser.h"

#include <array>
#include <cstring>
#include <string_view>

#include "protocol/broadcast.h"

namespace pelmar::protocol {
namespace {

constexpr std::string_view kUndefinedReply = "Undefined VISCA reply";

}  // namespace

std::string_view ErrorCodeText(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "Message length error (>14 bytes)";
    case 0x02:
      return "Syntax Error";
    case 0x03:
      return "Command buffer ful)";  // kept word for word on purpose: do not "fix"
    case 0x04:
      return "Command cancelled";
    case 0x05:
      return "No socket (to be cancelled)";
    case 0x41:
      return "Command not executable in current mode";
    default:
      return "Don't know";
  }
}

// Multiplies the running sum by sixteen before adding the next byte, in 16 bits: 01 02 03 04 gives
// 0x1234, while the plain bytes 12 34 give 0x120 + 0x34 = 0x154. An empty payload gives 0, and
// beyond four digits the leading ones are shifted out.
std::uint16_t AssembleValue(std::span<const std::uint8_t> payload) {
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    value = static_cast<std::uint16_t>(value + payload[i]);
    if (i + 1 < payload.size()) value = static_cast<std::uint16_t>(value * 16);
  }
  return value;
}

namespace {

void ShowErrorReply(std::uint8_t code, model::MessageSink& messages) {
  constexpr std::string_view kPrefix = "VISCA error response\n";
  const std::string_view detail = ErrorCodeText(code);
  // Composed in place: reply handling allocates nothing.
  std::array<char, 96> text{};
  // The prefix takes 21 bytes and the longest detail 38, so 59 of the 96 are used; a longer text
  // in ErrorCodeText must keep the sum within the array.
  std::memcpy(text.data(), kPrefix.data(), kPrefix.size());
  std::memcpy(text.data() + kPrefix.size(), detail.data(), detail.size());
  messages.ShowMessage(std::string_view(text.data(), kPrefix.size() + detail.size()),
                       model::kErrorCaption, model::MessageIcon::Warning);
}

}  // namespace

ReplyStep ReplyWalker::Next(std::span<const std::uint8_t> bytes) {
  auto stopAt = [](ReplyStop why) { return ReplyStep{true, why, {}}; };
  // Takes in `length` bytes from position(), whose whole length would be
  // `wholeLength`.
  auto take = [this, bytes](ReplyPart part, std::size_t length, std::size_t wholeLength) {
    ReplySegment segment;
    segment.offset = static_cast<std::uint32_t>(position_);
    segment.length = static_cast<std::uint32_t>(length);
    segment.part = part;
    segment.kind = bytes[position_ + 1];
    if (part == ReplyPart::ErrorReply) segment.errorCode = bytes[position_ + 2];
    segment.value = SegmentValue(bytes, segment);
    segment.whole = length >= wholeLength;
    if (segment.whole) segment.last = bytes[position_ + length - 1];
    position_ += length;
    return ReplyStep{false, ReplyStop::End, segment};
  };
  // Gives the same stop however many bytes have arrived since, so later bytes are not taken for
  // another reply.
  if (ended_) return stopAt(endedBy_);
  const std::size_t p = position_;
  if (p >= bytes.size()) return stopAt(ReplyStop::End);
  const std::size_t remaining = bytes.size() - p;
  if (bytes[p] != header_) return stopAt(ReplyStop::ForeignHeader);
  if (remaining < 2) return stopAt(ReplyStop::NoKind);
  const std::uint8_t kind = bytes[p + 1];
  const bool acknowledge = kind == 0x41 || kind == 0x42;
  const bool completion = kind >= 0x50 && kind <= 0x52;
  const bool error = kind >= 0x60 && kind <= 0x62;
  if (completion && mode_ == ReplyMode::Inquiry) {
    // The value needs at least one byte between the kind and the last byte.
    if (remaining <= 3) return stopAt(ReplyStop::NoValue);
    // At least four bytes are left here: 90 50 02 FF is taken whole and gives 2, where 90 50 FF
    // has already stopped as NoValue.
    ended_ = true;
    endedBy_ = ReplyStop::Value;
    return take(ReplyPart::Value, remaining, 4);
  }
  if (error) {
    if (remaining < 3) return stopAt(ReplyStop::NoErrorCode);
    ended_ = true;
    endedBy_ = ReplyStop::ErrorReply;
    // Header, kind, code and the terminator's place; nothing after it is read.
    return take(ReplyPart::ErrorReply, remaining < 4 ? remaining : 4, 4);
  }
  // A completion that gets this far belongs to a command. 90 41 FF 90 51 FF passes in two steps,
  // from position 0 to 3 to 6, and the third call gives End.
  if (!acknowledge && !completion) return stopAt(ReplyStop::UnknownKind);
  // Three bytes a step, the third taken as the terminator whatever it holds;
  // a step cut short by the end of the bytes still passes.
  return take(acknowledge ? ReplyPart::Acknowledge : ReplyPart::Completion,
              remaining < 3 ? remaining : 3, 3);
}

std::uint16_t SegmentValue(std::span<const std::uint8_t> bytes, const ReplySegment& segment) {
  // The length check also keeps the unsigned length - 3 from wrapping. For 90 50 01 02 FF the
  // length is 5, so the two bytes from offset 2 are assembled into 0x12.
  if (segment.part != ReplyPart::Value || segment.length < 4) return 0;
  return AssembleValue(bytes.subspan(segment.offset + 2, segment.length - 3));
}

ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode,
                    std::int32_t cameraAddress) {
  ReplyWalker walker(mode, cameraAddress);
  ReplyWalk walk;
  // Ends for any input, because each step either stops or takes in at least two bytes.
  for (;;) {
    const ReplyStep step = walker.Next(bytes);
    if (step.stopped) {
      walk.stop = step.stop;
      break;
    }
    if (walk.segmentCount < ReplyWalk::kMaxSegments)
      walk.segments[walk.segmentCount] = step.segment;
    ++walk.segmentCount;
    if (step.segment.part == ReplyPart::Value) walk.value = step.segment.value;
    if (step.segment.part == ReplyPart::ErrorReply) walk.errorCode = step.segment.errorCode;
  }
  walk.stoppedAt = walker.position();
  walk.expectedHeader = ExpectedReplyHeader(cameraAddress);
  // After a value nothing is left, as it took every byte; after an error reply more bytes may
  // follow.
  if (walk.stoppedAt < bytes.size()) {
    const std::span<const std::uint8_t> rest = bytes.subspan(walk.stoppedAt);
    walk.stopByte = rest[0];
    if (rest.size() > 1) walk.stopNextByte = rest[1];
    walk.networkChangeAtStop = IsNetworkChange(rest);
  }
  switch (walk.stop) {
    case ReplyStop::End:
      walk.outcome = ReplyOutcome::Passed;
      break;
    case ReplyStop::Value:
      walk.outcome = ReplyOutcome::Value;
      break;
    case ReplyStop::ErrorReply:
      walk.outcome = ReplyOutcome::ErrorReply;
      break;
    case ReplyStop::ForeignHeader:
      walk.outcome = ReplyOutcome::ForeignHeader;
      break;
    case ReplyStop::NoKind:
    case ReplyStop::NoErrorCode:
    case ReplyStop::NoValue:
    case ReplyStop::UnknownKind:
      walk.outcome = ReplyOutcome::Unrecognised;
      break;
  }
  return walk;
}

ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode, std::int32_t cameraAddress,
                    model::MessageSink& messages) {
  const ReplyWalk walk = WalkReply(bytes, mode, cameraAddress);
  // Decided once the walk is over, so a reply raises at most one box.
  if (walk.outcome == ReplyOutcome::ForeignHeader) {
    messages.ShowMessage(kUndefinedReply, model::kErrorCaption, model::MessageIcon::Error);
  } else if (walk.outcome == ReplyOutcome::ErrorReply) {
    ShowErrorReply(walk.errorCode, messages);
  }
  return walk;
}

}  // namespace pelmar::protocol
