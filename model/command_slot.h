#pragma once

#include <array>
#include <cstdint>

namespace pelmar::model {

inline constexpr int kTextCapacity = 16;  // 15 characters and the terminating NUL
inline constexpr int kMaxCmdBytes = 5;
inline constexpr int kMaxListValues = 14;

using SlotText = std::array<char, kTextCapacity>;

// One VISCA command definition. A slot with numValues 1 is a button; any other
// is a slider, a numeric range when type is non-zero and a list otherwise.
struct CommandSlot {
  SlotText name{};
  std::uint8_t numCmdBytes = 0;
  std::uint8_t numInqBytes = 0;  // 0: the slot has no inquiry
  std::array<std::uint8_t, kMaxCmdBytes> cmdBytes{};
  std::uint8_t width = 1;  // bytes carrying the value: 1, 2 or 4
  std::uint16_t numValues = 0;
  std::uint8_t type = 0;  // 0: list, otherwise range
  std::array<std::uint16_t, kMaxListValues> values{};
  std::array<SlotText, kMaxListValues> labels{};

  bool isButton() const { return numValues == 1; }
  bool isRange() const { return type != 0; }

  // The value the slot's command carries at a trackbar position. A list
  // position outside 0..13 is taken at the nearer end of the value array, the
  // way a trackbar draws an out-of-range thumb, so no read leaves `values`.
  std::uint16_t valueAt(std::int32_t position) const;
  // The label shown for a list position, read by the same rule.
  const char* labelAt(std::int32_t position) const;

 private:
  static std::size_t ListIndex(std::int32_t position);
};

// Copies text into a slot text, cut to 15 bytes and always terminated.
void CopySlotText(SlotText& target, const char* text, std::size_t length);

}  // namespace pelmar::model
