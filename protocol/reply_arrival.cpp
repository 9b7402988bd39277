#include "protocol/reply_arrival.h"

#include "protocol/broadcast.h"
#include "protocol/visca_message.h"

namespace pelmar::protocol {
namespace {

// An acknowledge or a completion to a command is header, kind, terminator;
// an error reply header, kind, code, terminator.
constexpr std::size_t kShortReplyLength = 3;
constexpr std::size_t kErrorReplyLength = 4;

int SocketOf(std::uint8_t kind) {
  return kind & 0x0F;
}
bool IsCompletionKind(std::uint8_t kind) {
  return kind >= 0x50 && kind <= 0x52;
}
bool IsErrorKind(std::uint8_t kind) {
  return kind >= 0x60 && kind <= 0x62;
}

}  // namespace

ArrivalStep ReplyArrival::PassOverAt(std::span<const std::uint8_t> received, std::size_t at,
                                     bool& undecided) const {
  undecided = false;
  if (at >= received.size()) return {};
  const std::span<const std::uint8_t> rest = received.subspan(at);
  auto passOver = [at](PassedOver what, std::size_t length) {
    return ArrivalStep{ReplyEnd::None, what, at, length};
  };
  // Any camera of a chain may say the chain changed, whatever its address.
  if (IsReplyHeader(rest[0]) && (rest.size() < 2 || rest[1] == kNetworkChangeKind)) {
    if (rest.size() < kNetworkChangeLength) {
      undecided = true;
      return {};
    }
    if (IsNetworkChange(rest)) return passOver(PassedOver::NetworkChange, kNetworkChangeLength);
    return {};
  }
  if (rest[0] != header_ || rest.size() < 2) return {};
  const std::uint8_t kind = rest[1];
  if (IsCompletionKind(kind)) {
    // Only a whole completion (its terminator in third place) is known to
    // be one; anything else is left to the walk, as the fixed wait leaves it.
    if (rest.size() < kShortReplyLength) {
      undecided = true;
      return {};
    }
    if (rest[2] != kTerminator) return {};
    const bool late = mode_ == ReplyMode::Inquiry
                          ? kind != kInquiryCompletion
                          : (acknowledgedSocket_ >= 0 ? SocketOf(kind) != acknowledgedSocket_
                                                      : SocketOf(kind) != 0);
    return late ? passOver(PassedOver::Late, kShortReplyLength) : ArrivalStep{};
  }
  // Once the command is acknowledged, an error in another socket is for
  // another message; before, an error stands in the acknowledge's place.
  if (IsErrorKind(kind) && mode_ == ReplyMode::Command && acknowledgedSocket_ >= 0) {
    if (rest.size() < kErrorReplyLength) {
      undecided = true;
      return {};
    }
    if (rest[3] == kTerminator && SocketOf(kind) != acknowledgedSocket_) {
      return passOver(PassedOver::Late, kErrorReplyLength);
    }
  }
  return {};
}

// Ends the exchange with the message that ends at `after`, and follows on to
// what came behind it in the same read.
ArrivalStep ReplyArrival::EndAt(ReplyEnd end, std::size_t after,
                                std::span<const std::uint8_t> received) {
  ended_ = end;
  answerEnd_ = after;
  return Follow(received);
}

ArrivalStep ReplyArrival::Follow(std::span<const std::uint8_t> received) {
  if (ended_ != ReplyEnd::None) {
    // What came after the answer in the same read: only messages that answer
    // nothing are taken out; the rest stays for the walk, as it would.
    bool undecided = false;
    ArrivalStep step = PassOverAt(received, answerEnd_, undecided);
    step.end = ended_;
    return step;
  }
  for (;;) {
    const std::size_t at = walker_.position();
    bool undecided = false;
    const ArrivalStep over = PassOverAt(received, at, undecided);
    if (over.passedOver != PassedOver::None || undecided) return over;

    ReplyWalker trial = walker_;
    const ReplyStep step = trial.Next(received);
    if (step.stopped) {
      switch (step.stop) {
        case ReplyStop::ForeignHeader:
        case ReplyStop::UnknownKind:
          // The bytes the walk stopped at are read; more cannot change that.
          return EndAt(ReplyEnd::Undefined, received.size(), received);
        case ReplyStop::NoValue: {
          // A completion to an inquiry that carries no value: whole at its
          // terminator, and the answer the camera gives, unless a value of a
          // known width is still to come (its byte may be 0xFF).
          if (valueWidth_ > 0) return {};
          const bool whole =
              received.size() - at == kShortReplyLength && received.back() == kTerminator;
          if (!whole) return {};
          return EndAt(ReplyEnd::Value, received.size(), received);
        }
        case ReplyStop::End:
        case ReplyStop::NoKind:
        case ReplyStop::NoErrorCode:
        case ReplyStop::Value:
        case ReplyStop::ErrorReply:
          return {};
      }
      return {};
    }
    const ReplySegment& segment = step.segment;
    switch (segment.part) {
      case ReplyPart::Acknowledge:
        if (segment.length < kShortReplyLength) return {};
        walker_ = trial;
        acknowledgedSocket_ = SocketOf(received[segment.offset + 1]);
        if (untilAcknowledge_ && received[segment.offset + kShortReplyLength - 1] == kTerminator) {
          return EndAt(ReplyEnd::Acknowledge, segment.offset + kShortReplyLength, received);
        }
        continue;
      case ReplyPart::Completion:
        if (segment.length < kShortReplyLength) return {};
        // Only a command's: an inquiry's completion is its value.
        walker_ = trial;
        // Without its terminator in third place the step is no whole
        // completion: the walk goes on into what follows (90 50 02 FF ends
        // at the FF, which no reply starts with), so that decides.
        if (received[segment.offset + kShortReplyLength - 1] != kTerminator) continue;
        return EndAt(ReplyEnd::Completion, segment.offset + kShortReplyLength, received);
      case ReplyPart::ErrorReply:
        if (segment.length < kErrorReplyLength) return {};
        walker_ = trial;
        return EndAt(ReplyEnd::ErrorReply, segment.offset + kErrorReplyLength, received);
      case ReplyPart::Value: {
        // Only socket 0 carries a value; 51 and 52 with bytes behind them are
        // no answer to an inquiry, and the wait decides.
        if (received[segment.offset + 1] != kInquiryCompletion) return {};
        if (valueWidth_ > 0) {
          const std::size_t whole = kShortReplyLength + static_cast<std::size_t>(valueWidth_);
          if (segment.length < whole) return {};
          if (received[segment.offset + whole - 1] == kTerminator) {
            walker_ = trial;
            return EndAt(ReplyEnd::Value, segment.offset + whole, received);
          }
          // Longer than its width (as 00 00 0p 0q for a two-byte gain): the
          // value runs to a terminator, as below.
        }
        // The value runs to the last byte received: whole at a terminator.
        if (received.back() != kTerminator) return {};
        walker_ = trial;
        return EndAt(ReplyEnd::Value, received.size(), received);
      }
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
    case ReplyEnd::Acknowledge:
      return "acknowledge";
  }
  return {};
}

}  // namespace pelmar::protocol
