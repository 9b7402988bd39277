#pragma once

#include <array>
#include <cstdint>

#include "model/command_slot.h"
#include "model/text_encoding.h"

namespace pelmar::model {

inline constexpr int kSliderSlots = 20;
inline constexpr int kButtonSlots = 10;
inline constexpr int kFirstButtonSlot = kSliderSlots;
inline constexpr int kSlotCount = kSliderSlots + kButtonSlots;
inline constexpr int kMaxStoredLines = 128;
inline constexpr int kMaxLineLength = 999;

// Which kind of slot a definition found full.
enum class DroppedDefinition { Slider, Button };

// A definition line of the latest command file, as read. A line longer than
// kMaxLineLength keeps its head and is marked, so the loader can refuse it.
struct StoredLine {
  std::uint64_t fileLine = 0;  // 1-based line number in the file, comments counted
  std::uint16_t length = 0;
  bool tooLong = false;
  std::array<char, kMaxLineLength> text{};
};

// The thirty command slots and the live state that ties them to the panel:
// slots 0..19 belong to the slider rows, 20..29 to Button1..Button10.
struct CommandTable {
  std::array<CommandSlot, kSlotCount> slots{};
  std::int32_t sliderCount = 0;
  std::int32_t buttonCount = 0;
  std::array<std::int32_t, kSliderSlots> sliderPositions{};
  std::int32_t freshLoad = 0;
  std::int32_t commandFileChosen = 0;
  std::array<StoredLine, kMaxStoredLines> storedLines{};
  std::int32_t storedLineCount = 0;
  // How the texts of the latest loaded file are read.
  TextEncoding textEncoding = TextEncoding::Utf8;

  // Forgets which slots are in use; their content stays until overwritten.
  void clear();
  // Each drops the definition silently once its kind's slots are full, and
  // tells so by its result, for a checking tool to point out.
  bool addSlider(const CommandSlot& slot);
  bool addButton(const CommandSlot& slot);
};

}  // namespace pelmar::model
