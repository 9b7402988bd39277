#include "protocol/visca_message.h"

#include <algorithm>

namespace pelmar::protocol {

std::size_t BuildCommandMessage(const model::CommandSlot& slot, std::int32_t position,
                                std::int32_t cameraAddress, MessageBuffer& out) {
  std::size_t n = 0;
  out[n++] = CommandHeader(cameraAddress);
  const std::size_t commandBytes = std::min<std::size_t>(slot.numCmdBytes, model::kMaxCmdBytes);
  for (std::size_t i = 0; i < commandBytes; ++i) out[n++] = slot.cmdBytes[i];

  // Wider values travel as digit bytes, most significant first. Only the
  // first is not cut to four bits, so a value too large for its width spills
  // its upper bits there rather than being lost silently.
  const std::uint16_t v = slot.valueAt(position);
  switch (slot.width) {
    case 1:
      out[n++] = static_cast<std::uint8_t>(v & 0xFF);
      break;
    case 2:
      out[n++] = static_cast<std::uint8_t>((v >> 4) & 0xFF);
      out[n++] = static_cast<std::uint8_t>(v & 0x0F);
      break;
    case 3:
      out[n++] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      out[n++] = static_cast<std::uint8_t>((v >> 4) & 0x0F);
      out[n++] = static_cast<std::uint8_t>(v & 0x0F);
      break;
    default:
      out[n++] = static_cast<std::uint8_t>(v >> 12);
      out[n++] = static_cast<std::uint8_t>((v >> 8) & 0x0F);
      out[n++] = static_cast<std::uint8_t>((v >> 4) & 0x0F);
      out[n++] = static_cast<std::uint8_t>(v & 0x0F);
      break;
  }
  out[n++] = kTerminator;
  return n;
}

std::size_t BuildInquiryMessage(const model::CommandSlot& slot, std::int32_t cameraAddress,
                                MessageBuffer& out) {
  const std::size_t bodyBytes = std::min<std::size_t>(slot.numInqBytes, model::kMaxCmdBytes);
  if (bodyBytes == 0) return 0;
  std::size_t n = 0;
  out[n++] = CommandHeader(cameraAddress);
  out[n++] = kInquiryCategory;
  for (std::size_t i = 1; i < bodyBytes; ++i) out[n++] = slot.cmdBytes[i];
  out[n++] = kTerminator;
  return n;
}

}  // namespace pelmar::protocol
