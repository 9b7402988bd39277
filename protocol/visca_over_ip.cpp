/*
 * Packs and unpacks the 8-byte header in front of a VISCA message and sorts incoming datagrams by
 * it. Both judges decode the header first and settle the lengths before they believe the contents.
 * No state is kept here: the caller brings the sequence number to match.
 */
#include "protocol/visca_over_ip.h"

#include "protocol/visca_message.h"

namespace pelmar::protocol {

IpHeaderBytes EncodeIpHeader(const IpHeader& header) {
  return {static_cast<std::uint8_t>(header.payloadType >> 8),
          static_cast<std::uint8_t>(header.payloadType),
          static_cast<std::uint8_t>(header.payloadLength >> 8),
          static_cast<std::uint8_t>(header.payloadLength),
          static_cast<std::uint8_t>(header.sequence >> 24),
          static_cast<std::uint8_t>(header.sequence >> 16),
          static_cast<std::uint8_t>(header.sequence >> 8),
          static_cast<std::uint8_t>(header.sequence)};
}

std::optional<IpHeader> DecodeIpHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIpHeaderSize) return std::nullopt;
  IpHeader header;
  header.payloadType = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  header.payloadLength = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  // Each byte is widened before its shift: promoted to int instead, a byte from 0x80 up would be
  // shifted by 24 into the sign bit.
  header.sequence = std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 |
                    std::uint32_t{bytes[6]} << 8 | std::uint32_t{bytes[7]};
  return header;
}

std::uint16_t PayloadTypeFor(std::span<const std::uint8_t> message) {
  // 81 09 04 47 FF is an inquiry; a message under two bytes counts as a command.
  const bool inquiry = message.size() >= 2 && message[1] == kInquiryCategory;
  return inquiry ? kViscaInquiryType : kViscaCommandType;
}

DropReason JudgeReplyDatagram(std::span<const std::uint8_t> bytes, std::size_t size,
                              std::uint32_t sequence) {
  const std::optional<IpHeader> header = DecodeIpHeader(bytes);
  if (!header || size < kIpHeaderSize) return DropReason::ShortHeader;
  // Measured against the datagram's full size, as `bytes` may hold only its start. The size check
  // above keeps the subtraction from wrapping.
  if (header->payloadLength != size - kIpHeaderSize) return DropReason::LengthMismatch;
  if (header->payloadType != kViscaReplyType) return DropReason::OtherPayloadType;
  if (header->sequence != sequence) return DropReason::OtherSequence;
  return DropReason::None;
}

ControlReply JudgeControlReply(std::span<const std::uint8_t> bytes, std::size_t size) {
  const std::optional<IpHeader> header = DecodeIpHeader(bytes);
  // The datagram must be here in full and carry a payload, or the byte read below could lie past
  // the end.
  if (!header || header->payloadType != kControlReplyType || size != bytes.size() ||
      header->payloadLength != size - kIpHeaderSize || header->payloadLength == 0) {
    return ControlReply::NotOne;
  }
  return bytes[kIpHeaderSize] == 0x0F ? ControlReply::Refused : ControlReply::Done;
}

}  // namespace pelmar::protocol
