/*
 * Pins down how a command slot turns a control position into a value or label, how the table
 * stores slots, and how label text is cut. Slots are built in memory and compared with fixed
 * results, so no port or panel is involved. Sliders and buttons share one slot array, buttons
 * starting at index 20.
 */
#include <gtest/gtest.h>

#include "model/command_table.h"

namespace pelmar::model {
namespace {

// Copies the values from index 0 with no bounds check, so a list must fit the slot's array; the
// longest here has 14.
CommandSlot Slot(std::uint16_t numValues, std::uint8_t type,
                 std::initializer_list<std::uint16_t> values) {
  CommandSlot slot;
  slot.numValues = numValues;
  slot.type = type;
  std::size_t i = 0;
  for (std::uint16_t v : values) slot.values[i++] = v;
  return slot;
}

TEST(CommandSlotValueAt, FollowsTheSlotKind) {
  struct Case {
    const char* what;
    CommandSlot slot;
    std::int32_t position;
    std::uint16_t expected;
  };
  // One value makes a button whatever the type. Range sums wrap at 16 bits: 0xFFF0 + 32 = 65552,
  // less 65536, gives 16.
  const Case cases[] = {
      {"button ignores the position", Slot(1, 0, {0x02, 0x07}), 5, 0x02},
      {"button with a range type is still a button", Slot(1, 3, {0x11}), 9, 0x11},
      {"range adds the position to the base", Slot(8, 1, {16}), 3, 19},
      {"range wraps past 65535", Slot(100, 1, {0xFFF0}), 32, 0x0010},
      {"range with a negative position wraps too", Slot(100, 1, {5}), -6, 0xFFFF},
      {"list indexes the values", Slot(2, 0, {0x02, 0x03}), 1, 0x03},
      {"list entry beyond numValues is the stored 0", Slot(2, 0, {0x02, 0x03}), 5, 0},
      {"list position above 13 stays at the last entry",
       Slot(14, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 40, 14},
      {"list position below 0 stays at the first entry", Slot(3, 0, {7, 8, 9}), -3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.slot.valueAt(c.position), c.expected);
  }
}

TEST(CommandSlotLabelAt, ReadsListLabelsByTheSameRule) {
  CommandSlot slot = Slot(2, 0, {1, 2});
  CopySlotText(slot.labels[0], "First", 5);
  // Entry 13 lies beyond numValues, showing that position 99 is limited by the array's end, not by
  // the count of 2.
  CopySlotText(slot.labels[13], "Last", 4);
  EXPECT_STREQ(slot.labelAt(0), "First");
  EXPECT_STREQ(slot.labelAt(-4), "First");
  EXPECT_STREQ(slot.labelAt(99), "Last");
  EXPECT_STREQ(slot.labelAt(5), "");
}

TEST(CommandTable, FillsEachKindInOrderAndDropsTheSurplus) {
  CommandTable table;
  // numValues doubles as a tag: slot 19 must hold 10 + 19 = 29, so the last five were dropped.
  for (int i = 0; i < 25; ++i) table.addSlider(Slot(static_cast<std::uint16_t>(10 + i), 1, {0}));
  for (int i = 0; i < 12; ++i) table.addButton(Slot(1, 0, {static_cast<std::uint16_t>(i)}));
  EXPECT_EQ(table.sliderCount, 20);
  EXPECT_EQ(table.buttonCount, 10);
  EXPECT_EQ(table.slots[19].numValues, 29);
  EXPECT_EQ(table.slots[20].values[0], 0);
  EXPECT_EQ(table.slots[29].values[0], 9);

  table.sliderPositions[3] = 7;
  table.freshLoad = 1;
  table.clear();
  EXPECT_EQ(table.sliderCount, 0);
  EXPECT_EQ(table.buttonCount, 0);
  EXPECT_EQ(table.sliderPositions[3], 7) << "clear leaves the positions";
  EXPECT_EQ(table.freshLoad, 1);
  EXPECT_EQ(table.slots[0].numValues, 10) << "old content stays outside the counts";
}

TEST(CopySlotText, CutsToFifteenBytesAndTerminates) {
  SlotText text;
  // Filled with non-zero bytes so that a missing terminator would show.
  text.fill('x');
  CopySlotText(text, "twenty characters!!!", 20);
  EXPECT_STREQ(text.data(), "twenty characte");
  CopySlotText(text, "ab", 2);
  EXPECT_STREQ(text.data(), "ab");
}

}  // namespace
}  // namespace pelmar::model
