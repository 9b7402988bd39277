/*
 * Maps a trackbar position to a slot's value or label, and fills the fixed-size texts that labels
 * are kept in.
 */
#include "model/command_slot.h"

#include <algorithm>
#include <cstring>

namespace pelmar::model {

std::uint16_t CommandSlot::valueAt(std::int32_t position) const {
  // Tested before the range case, so a single-value slot ignores the position whatever its type.
  if (isButton()) return values[0];
  // The sum is cut to 16 bits: 0x0010 at position -1 gives 0x000F.
  if (isRange())
    return static_cast<std::uint16_t>(values[0] + static_cast<std::uint32_t>(position));
  return values[ListIndex(position)];
}

const char* CommandSlot::labelAt(std::int32_t position) const {
  return labels[ListIndex(position)].data();
}

std::size_t CommandSlot::ListIndex(std::int32_t position) {
  return static_cast<std::size_t>(std::clamp(position, 0, kMaxListValues - 1));
}

void CopySlotText(SlotText& target, const char* text, std::size_t length) {
  const std::size_t kept = std::min(length, target.size() - 1);
  std::memcpy(target.data(), text, kept);
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(kept), target.end(), '\0');
}

}  // namespace pelmar::model
