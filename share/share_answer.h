#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"

namespace pelmar::share {

// One answer to a controller as it goes on the wire: for the encapsulated
// form behind its 8-byte header, bare for the raw forms. Fixed in size.
struct Answer {
  std::array<std::uint8_t, protocol::kIpHeaderSize + protocol::kMessageBufferSize> bytes{};
  std::size_t length = 0;

  std::span<const std::uint8_t> data() const { return {bytes.data(), length}; }
};

// A camera's reply (`reply`, one or more whole messages) as the controller
// that asked receives it: encapsulated, under the sequence number of its
// own message, as a VISCA reply (0x0111).
Answer EncapsulatedReply(std::span<const std::uint8_t> reply, std::uint32_t sequence);
// Bare, for the raw datagram and stream forms.
Answer BareReply(std::span<const std::uint8_t> reply);
// What a camera answers the sequence reset: a control reply (0x0201) of 01,
// under the reset's own sequence number.
Answer ResetReply(std::uint32_t sequence);

// "command buffer full", z0 60 03 FF, z the reply header of the camera the
// message went to (8 + its address); what a camera answers a command it has
// no room for.
using BufferFullBytes = std::array<std::uint8_t, 4>;
BufferFullBytes BufferFullReply(std::uint8_t messageHeader);

}  // namespace pelmar::share
