#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pelmar::link {

// Why a port would not hand on input it received. Only a network port drops
// anything: on a line every byte belongs to the exchange.
enum class DropReason : std::uint8_t {
  None,
  OtherSender,       // a datagram from an address that is not the camera's
  ShortHeader,       // a datagram shorter than the 8-byte header
  LengthMismatch,    // the header's payload length is not the datagram's
  OtherPayloadType,  // anything but a VISCA reply
  OtherSequence,     // a reply to another message than the latest sent
};

struct DroppedInput {
  std::span<const std::uint8_t> bytes;  // as received, header included, cut to what was kept
  DropReason reason = DropReason::None;
  std::string_view sender;             // "127.0.0.1:52381", "[::1]:52381"
  std::uint32_t expectedSequence = 0;  // the latest message's, for OtherSequence
};

}  // namespace pelmar::link
