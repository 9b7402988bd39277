/*
 * Builds the bytes sent back to a controller, each reply as a value that holds its own copy. The
 * two forms behind a header share one helper, while the bare form copies the reply alone and cuts
 * it to the message buffer's size.
 */
#include "share/share_answer.h"

#include <algorithm>

namespace pelmar::share {
namespace {

// "command buffer full", VISCA's error code 03.
constexpr std::uint8_t kBufferFull = 0x03;

Answer WithHeader(std::uint16_t payloadType, std::span<const std::uint8_t> payload,
                  std::uint32_t sequence) {
  Answer answer;
  // The cut comes before the header is encoded, so the length it declares matches the bytes that
  // follow even when the payload is longer than the buffer.
  const std::size_t kept = std::min(payload.size(), protocol::kMessageBufferSize);
  const protocol::IpHeaderBytes header =
      protocol::EncodeIpHeader({payloadType, static_cast<std::uint16_t>(kept), sequence});
  std::copy(header.begin(), header.end(), answer.bytes.begin());
  std::copy_n(payload.begin(), kept, answer.bytes.begin() + protocol::kIpHeaderSize);
  answer.length = protocol::kIpHeaderSize + kept;
  return answer;
}

}  // namespace

Answer EncapsulatedReply(std::span<const std::uint8_t> reply, std::uint32_t sequence) {
  return WithHeader(protocol::kViscaReplyType, reply, sequence);
}

Answer BareReply(std::span<const std::uint8_t> reply) {
  Answer answer;
  answer.length = std::min(reply.size(), protocol::kMessageBufferSize);
  std::copy_n(reply.begin(), answer.length, answer.bytes.begin());
  return answer;
}

Answer ResetReply(std::uint32_t sequence) {
  const std::uint8_t done = protocol::kSequenceReset;
  return WithHeader(protocol::kControlReplyType, std::span(&done, 1), sequence);
}

BufferFullBytes BufferFullReply(std::uint8_t messageHeader) {
  // The reply header names the camera asked, as z = 8 + address; a
  // broadcast's header (88) has no camera, and the first camera answers.
  const int address = (messageHeader & 0x07) == 0 ? 1 : messageHeader & 0x07;
  // A header of 81 gives address 1 and (1 + 8) << 4 = 90; 87 gives F0, the highest, so the result
  // fits a byte.
  return {static_cast<std::uint8_t>((address + 8) << 4), protocol::kErrorReplyKind, kBufferFull,
          protocol::kTerminator};
}

}  // namespace pelmar::share
