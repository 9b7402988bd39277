#pragma once

#include <cstdint>
#include <span>

#include "transport/network/socket_calls.h"

namespace pelmar::sim {

// How a camera on the network sends what it answers, over the network port's
// own socket calls, so that the demo's camera and the pty camera's network
// forms send alike on every system. A full buffer drops the datagram, as a
// network may, and a send that fails leaves the camera silent: a camera does
// not complain.

// One datagram: `message` behind the VISCA over IP header of `payloadType`
// and `sequence` when `enveloped`, else alone (the bare form).
void SendCameraDatagram(const transport::Socket& socket, const transport::SocketAddress& to,
                        std::uint16_t payloadType, std::uint32_t sequence,
                        std::span<const std::uint8_t> message, bool enveloped);

// VISCA replies as cameras send them: an acknowledge and a completion each in
// a datagram of its own, one per terminator; a tail without one is a message
// of its own.
void SendCameraReplies(const transport::Socket& socket, const transport::SocketAddress& to,
                       std::uint32_t sequence, std::span<const std::uint8_t> replies,
                       bool enveloped);

}  // namespace pelmar::sim
