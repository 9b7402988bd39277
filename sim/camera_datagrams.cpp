/*
 * Turns a camera's answer bytes into datagrams: the reply sender cuts them after each terminator
 * and passes every piece to the single-datagram sender, which adds the envelope when asked and
 * swallows a failed send.
 */
#include "sim/camera_datagrams.h"

#include <exception>

#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "transport/serial_exception.h"

namespace pelmar::sim {

void SendCameraDatagram(const transport::Socket& socket, const transport::SocketAddress& to,
                        std::uint16_t payloadType, std::uint32_t sequence,
                        std::span<const std::uint8_t> message, bool enveloped) {
  const protocol::IpHeaderBytes header =
      protocol::EncodeIpHeader({payloadType, static_cast<std::uint16_t>(message.size()), sequence});
  // The bare form takes zero bytes of the encoded header, so one send call serves both forms.
  const std::span<const std::uint8_t> before =
      std::span<const std::uint8_t>(header).first(enveloped ? header.size() : 0);
  try {
    transport::SendDatagramTo(socket, to, before, message);
  } catch (const transport::CSerialException&) {
    // Silent, as above.
  }
}

void SendCameraReplies(const transport::Socket& socket, const transport::SocketAddress& to,
                       std::uint32_t sequence, std::span<const std::uint8_t> replies,
                       bool enveloped) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (replies[i] != protocol::kTerminator) continue;
    // Two three-byte replies go as bytes 0 to 2 and 3 to 5, both under the request's sequence
    // number.
    SendCameraDatagram(socket, to, protocol::kViscaReplyType, sequence,
                       replies.subspan(start, i + 1 - start), enveloped);
    start = i + 1;
  }
  if (start < replies.size()) {
    SendCameraDatagram(socket, to, protocol::kViscaReplyType, sequence, replies.subspan(start),
                       enveloped);
  }
}

}  // namespace pelmar::sim
