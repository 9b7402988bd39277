#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/reply_parser.h"

namespace pelmar::protocol {

// What ended an exchange that reads its reply as it arrives.
enum class ReplyEnd : std::uint8_t {
  None,         // not yet; an exchange that waits the fixed time has none
  Completion,   // a command's completion reply
  ErrorReply,   // an error reply
  Value,        // an inquiry's completion, with its value
  Undefined,    // a reply the walk stops at whatever follows it
  Wait,         // the fixed wait ran out first
  Acknowledge,  // a command's acknowledge, where only the acknowledge was waited for
};

// A whole message that came while an exchange read its reply as it arrived
// but answers nothing the exchange asked: it is taken out of the reply.
enum class PassedOver : std::uint8_t {
  None,
  NetworkChange,  // x0 38 FF: a camera of the chain says the chain changed
  Late,           // a completion or error for an earlier message
};

// One look at what has arrived: a message to take out before looking again,
// or whether the exchange may end.
struct ArrivalStep {
  ReplyEnd end = ReplyEnd::None;
  PassedOver passedOver = PassedOver::None;
  std::size_t offset = 0;  // of the message passed over, in the bytes looked at
  std::size_t length = 0;
};

// Follows a reply as its bytes arrive, with the one reply walk, and says when
// the exchange may end: a command at the completion or error for the socket
// its own acknowledge named, or at an error in the acknowledge's place (or a
// completion in socket 0, which no acknowledge names); an inquiry at its
// value (y0 50 ... FF) or an error reply; either at once at a reply the walk
// cannot go past. Only whole replies count, so that a step is never taken on
// bytes that are still arriving: what the walk of the bytes then held shows
// is what it shows for the same bytes at the end of the fixed wait.
//
// VISCA says which message answers what, so what cannot answer this
// exchange is handed back to be taken out of the reply: a Network Change,
// and a completion or error whose socket is not this command's (a command
// acknowledged late, after its exchange's wait, completes in the next one),
// or a command's completion where an inquiry's value belongs.
class ReplyArrival {
 public:
  // `valueWidth`: how many bytes an inquiry's value takes (1, 2 or 4), or 0
  // when not known. When known, a value is whole once that many bytes and a
  // terminator have come, even when a value byte is itself 0xFF.
  ReplyArrival(ReplyMode mode, std::int32_t cameraAddress, int valueWidth = 0)
      : walker_(mode, cameraAddress),
        mode_(mode),
        header_(ExpectedReplyHeader(cameraAddress)),
        valueWidth_(valueWidth) {}

  // A command that is done with the line once the camera has taken it: the
  // exchange ends at its acknowledge (or an error in its place), and its
  // completion, however much later, is somebody else's to read. Cameras take
  // a new command while one runs in a socket, which is what a shared line
  // relies on.
  static ReplyArrival UntilAcknowledge(std::int32_t cameraAddress) {
    ReplyArrival arrival(ReplyMode::Command, cameraAddress);
    arrival.untilAcknowledge_ = true;
    return arrival;
  }

  // `received`: every byte read in this exchange so far and not taken out,
  // the same bytes first each time. After a step that passes a message over,
  // the caller takes it out and looks again; a step with an end is final,
  // but may be followed by steps that pass over messages read after the
  // answer.
  ArrivalStep Follow(std::span<const std::uint8_t> received);

  // Once a step has ended the exchange: where the message that ended it
  // ends in the bytes looked at; what lies beyond came after the answer.
  std::size_t answerEnd() const { return answerEnd_; }

 private:
  // Whether the message at `at` answers nothing of this exchange, once whole.
  // `undecided` when more bytes may still make it one.
  ArrivalStep PassOverAt(std::span<const std::uint8_t> received, std::size_t at,
                         bool& undecided) const;
  ArrivalStep EndAt(ReplyEnd end, std::size_t after, std::span<const std::uint8_t> received);

  // Walked up to the last whole reply; a step is tried on a copy and kept
  // only once its reply is whole.
  ReplyWalker walker_;
  ReplyMode mode_;
  int header_;
  int valueWidth_;
  int acknowledgedSocket_ = -1;  // none yet
  bool untilAcknowledge_ = false;
  ReplyEnd ended_ = ReplyEnd::None;
  std::size_t answerEnd_ = 0;  // where the message that ended the exchange ends
};

// The word the trace gives an end: "completion", "error", "value",
// "undefined", "wait", "acknowledge"; empty for None.
std::string_view ReplyEndWord(ReplyEnd end);

}  // namespace pelmar::protocol
