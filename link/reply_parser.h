#pragma once

#include <cstdint>
#include <span>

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

// Walks the received bytes as a sequence of VISCA replies, shows a message for
// error replies and foreign headers, and gives the inquiry value (0 when there
// is none). Bytes beyond the span are never read.
std::uint16_t ParseReply(std::span<const std::uint8_t> bytes, ReplyMode mode,
                         std::int32_t cameraAddress, model::MessageSink& messages);

}  // namespace pelmar::link
