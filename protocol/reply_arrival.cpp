#include "protocol/reply_arrival.h"

#include "protocol/visca_message.h"

namespace pelmar::link {
namespace {

// An acknowledge or a completion to a command is header, kind, terminator;
// an error reply header, kind, code, terminator.
constexpr std::uint32_t kShortReplyLength = 3;
constexpr std::uint32_t kErrorReplyLength = 4;

}  // namespace

ReplyEnd ReplyArrival::Follow(std::span<const std::uint8_t> received) {
  for (;;) {
    ReplyWalker trial = walker_;
    const ReplyStep step = trial.Next(received);
    if (step.stopped) {
      switch (step.stop) {
        case ReplyStop::ForeignHeader:
        case ReplyStop::UnknownKind:
          // The bytes the walk stopped at are read; more cannot change that.
          return ReplyEnd::Undefined;
        case ReplyStop::NoValue: {
          // A completion to an inquiry that carries no value: whole at its
          // terminator, and the answer the camera gives.
          const std::size_t from = walker_.position();
          const bool whole =
              received.size() - from == kShortReplyLength && received.back() == kTerminator;
          return whole ? ReplyEnd::Value : ReplyEnd::None;
        }
        case ReplyStop::End:
        case ReplyStop::NoKind:
        case ReplyStop::NoErrorCode:
        case ReplyStop::Value:
        case ReplyStop::ErrorReply:
          return ReplyEnd::None;
      }
      return ReplyEnd::None;
    }
    const ReplySegment& segment = step.segment;
    switch (segment.part) {
      case ReplyPart::Acknowledge:
        if (segment.length < kShortReplyLength) return ReplyEnd::None;
        walker_ = trial;
        continue;
      case ReplyPart::Completion:
        if (segment.length < kShortReplyLength) return ReplyEnd::None;
        // Only a command's: an inquiry's completion is its value.
        walker_ = trial;
        // Without its terminator in third place the step is no whole
        // completion: the walk goes on into what follows (90 50 02 FF ends
        // at the FF, which no reply starts with), so that decides.
        if (received[segment.offset + kShortReplyLength - 1] != kTerminator) continue;
        return ReplyEnd::Completion;
      case ReplyPart::ErrorReply:
        if (segment.length < kErrorReplyLength) return ReplyEnd::None;
        walker_ = trial;
        return ReplyEnd::ErrorReply;
      case ReplyPart::Value:
        // The value runs to the last byte received: whole at a terminator.
        if (received.back() != kTerminator) return ReplyEnd::None;
        walker_ = trial;
        return ReplyEnd::Value;
    }
  }
}

std::string_view ReplyEndWord(ReplyEnd end) {
  switch (end) {
    case ReplyEnd::None:
      return {};
    case ReplyEnd::Completion:
      return "completion";
    case ReplyEnd::ErrorReply:
      return "error";
    case ReplyEnd::Value:
      return "value";
    case ReplyEnd::Undefined:
      return "undefined";
    case ReplyEnd::Wait:
      return "wait";
  }
  return {};
}

}  // namespace pelmar::link
