#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/message_sink.h"

namespace pelmar::link {

enum class ReplyMode {
  Command,  // check the replies to a command; the value is always 0
  Inquiry,  // give the value that the completion reply carries
};

// The reply header a camera at this address answers with: 0x90 for address 1
// up to 0xF0 for 7. Compared with the whole first byte of each reply.
constexpr int ExpectedReplyHeader(std::int32_t cameraAddress) {
  return ((cameraAddress & 0xFF) + 8) * 16;
}

// Where the walk of a reply ended.
enum class ReplyOutcome : std::uint8_t {
  Passed,         // acknowledges and completions to the last byte
  Value,          // an inquiry's completion, whose value was taken
  ErrorReply,     // an error reply, shown
  ForeignHeader,  // a header of another address (or noise), shown
  Unrecognised,   // a short tail or a kind it does not know; nothing shown
};

struct ReplyWalk {
  std::uint16_t value = 0;
  ReplyOutcome outcome = ReplyOutcome::Passed;
};

// Walks the received bytes as a sequence of VISCA replies, shows a message for
// error replies and foreign headers, and gives the inquiry value (0 when there
// is none) with where the walk ended. Bytes beyond the span are never read.
ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode, std::int32_t cameraAddress,
                    model::MessageSink& messages);
inline std::uint16_t ParseReply(std::span<const std::uint8_t> bytes, ReplyMode mode,
                                std::int32_t cameraAddress, model::MessageSink& messages) {
  return WalkReply(bytes, mode, cameraAddress, messages).value;
}

// The value that digit bytes 0p 0q 0r 0s carry: pqrs. The whole byte is
// added, not only its low nibble, so a camera that sends plain bytes still
// reads sensibly.
std::uint16_t AssembleValue(std::span<const std::uint8_t> payload);

// The words for a VISCA error code, as the error box shows them.
std::string_view ErrorCodeText(std::uint8_t code);

}  // namespace pelmar::link
