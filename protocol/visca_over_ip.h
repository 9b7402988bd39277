#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/drop_reason.h"

namespace pelmar::protocol {

// VISCA over IP as camera makers document it: every message rides behind an
// 8-byte header of payload type, payload length and sequence number, each
// big-endian.
inline constexpr std::size_t kIpHeaderSize = 8;
inline constexpr std::uint16_t kViscaCommandType = 0x0100;
inline constexpr std::uint16_t kViscaInquiryType = 0x0110;
inline constexpr std::uint16_t kViscaReplyType = 0x0111;
inline constexpr std::uint16_t kControlCommandType = 0x0200;
inline constexpr std::uint16_t kControlReplyType = 0x0201;
// The control command's payload that makes the camera start counting anew.
inline constexpr std::uint8_t kSequenceReset = 0x01;

struct IpHeader {
  std::uint16_t payloadType = 0;
  std::uint16_t payloadLength = 0;
  std::uint32_t sequence = 0;

  bool operator==(const IpHeader&) const = default;
};

using IpHeaderBytes = std::array<std::uint8_t, kIpHeaderSize>;

IpHeaderBytes EncodeIpHeader(const IpHeader& header);
// Nothing when fewer than 8 bytes are given.
std::optional<IpHeader> DecodeIpHeader(std::span<const std::uint8_t> bytes);

// The payload type a VISCA message travels under: an inquiry is told by its
// category byte 0x09 after the header byte.
std::uint16_t PayloadTypeFor(std::span<const std::uint8_t> message);

// Whether a datagram of `size` bytes (of which `bytes` holds the first ones)
// is the reply to the message sent with `sequence`; None when it is.
DropReason JudgeReplyDatagram(std::span<const std::uint8_t> bytes, std::size_t size,
                              std::uint32_t sequence);

// What a datagram from the camera says about the sequence reset.
enum class ControlReply : std::uint8_t {
  NotOne,   // not a control reply of one whole datagram
  Done,     // 01: the camera counts anew
  Refused,  // 0F nn: an error (01 the sequence number, 02 the message)
};
ControlReply JudgeControlReply(std::span<const std::uint8_t> bytes, std::size_t size);

}  // namespace pelmar::protocol
