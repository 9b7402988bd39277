#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/command_slot.h"

namespace pelmar::protocol {

inline constexpr std::size_t kMessageBufferSize = 128;
using MessageBuffer = std::array<std::uint8_t, kMessageBufferSize>;

inline constexpr std::uint8_t kInquiryCategory = 0x09;
inline constexpr std::uint8_t kTerminator = 0xFF;

// The kinds of the replies a camera sends after its header: the acknowledge
// and the completion of a command in socket 1, the completion of an inquiry
// with its value, and an error reply (its code follows) in socket 0.
inline constexpr std::uint8_t kAcknowledgeSocket1 = 0x41;
inline constexpr std::uint8_t kCompletionSocket1 = 0x51;
inline constexpr std::uint8_t kInquiryCompletion = 0x50;
inline constexpr std::uint8_t kErrorReplyKind = 0x60;
inline constexpr std::uint8_t kSyntaxError = 0x02;

// Header 0x80 | address; only the low three bits of the address count.
constexpr std::uint8_t CommandHeader(std::int32_t cameraAddress) {
  return static_cast<std::uint8_t>(0x80 | (cameraAddress & 0x07));
}

// Composes the slot's command at a trackbar position: header, command bytes,
// the value in the slot's width, terminator. Gives the length, 3 to 11.
std::size_t BuildCommandMessage(const model::CommandSlot& slot, std::int32_t position,
                                std::int32_t cameraAddress, MessageBuffer& out);

// Composes the slot's inquiry: header, 0x09, command bytes after the first,
// terminator. Gives the length, 3 to 7, or 0 (nothing composed) without one.
std::size_t BuildInquiryMessage(const model::CommandSlot& slot, std::int32_t cameraAddress,
                                MessageBuffer& out);

}  // namespace pelmar::protocol
