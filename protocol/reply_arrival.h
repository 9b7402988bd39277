#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/reply_parser.h"

namespace pelmar::link {

// What ended an exchange that reads its reply as it arrives.
enum class ReplyEnd : std::uint8_t {
  None,        // not yet; an exchange that waits the fixed time has none
  Completion,  // a command's completion reply
  ErrorReply,  // an error reply
  Value,       // an inquiry's completion, with its value
  Undefined,   // a reply the walk stops at whatever follows it
  Wait,        // the fixed wait ran out first
};

// Follows a reply as its bytes arrive, with the one reply walk, and says when
// the exchange may end: a command at its completion or an error reply (an
// acknowledge alone keeps it waiting), an inquiry at its value or an error
// reply, either at once at a reply the walk cannot go past. Only whole
// replies count, so that a step is never taken on bytes that are still
// arriving: what the walk of the bytes then read shows is what it shows for
// the same bytes at the end of the fixed wait.
class ReplyArrival {
 public:
  ReplyArrival(ReplyMode mode, std::int32_t cameraAddress) : walker_(mode, cameraAddress) {}

  // `received`: every byte read in this exchange so far, the same bytes
  // first each time. ReplyEnd::None while the exchange should go on waiting.
  ReplyEnd Follow(std::span<const std::uint8_t> received);

 private:
  // Walked up to the last whole reply; a step is tried on a copy and kept
  // only once its reply is whole.
  ReplyWalker walker_;
};

// The word the trace gives an end: "completion", "error", "value",
// "undefined", "wait"; empty for None.
std::string_view ReplyEndWord(ReplyEnd end);

}  // namespace pelmar::link
