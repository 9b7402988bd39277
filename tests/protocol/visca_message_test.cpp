/*
 * Checks, byte for byte, how a command slot becomes a VISCA command or inquiry. Slot fills in the
 * model type, a builder writes the message into a MessageBuffer and returns its length, and that
 * many bytes are compared with a written-out row. The messages open with 0x80 plus the low three
 * bits of the address and close with 0xFF. A length of 0 means that there is no message to send.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/visca_message.h"

namespace pelmar::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The byte count is given apart from the bytes, so a row can store more than it declares: a count
// of 0 with {0x01} yields 81 05 FF, without the 01. Both lists must fit the slot's arrays, as the
// loops check no bounds.
model::CommandSlot Slot(std::uint8_t numCmdBytes, Bytes cmd, std::uint8_t width,
                        std::uint16_t numValues, std::uint8_t type,
                        std::vector<std::uint16_t> values, std::uint8_t numInqBytes = 0) {
  model::CommandSlot slot;
  slot.numCmdBytes = numCmdBytes;
  slot.numInqBytes = numInqBytes;
  for (std::size_t i = 0; i < cmd.size(); ++i) slot.cmdBytes[i] = cmd[i];
  slot.width = width;
  slot.numValues = numValues;
  slot.type = type;
  for (std::size_t i = 0; i < values.size(); ++i) slot.values[i] = values[i];
  return slot;
}

// Type 1 adds the position to the first value, modulo 65536: 0xFFF0 + 0x20 gives 0x0010, sent as
// 00 00 01 00. Type 0 picks from the list, so position 1 of {02, 03} sends 03; with a single
// value, position 77 still sends 02. Widths 2 to 4 send one hex digit per byte, width 1 the whole
// low byte.
TEST(BuildCommandMessage, ComposesHeaderCommandValueAndTerminator) {
  struct Case {
    const char* what;
    model::CommandSlot slot;
    std::int32_t position;
    std::int32_t address;
    Bytes expected;
  };
  // Position 0x123 lies beyond its 200 values, yet it is still encoded: the first byte takes all
  // that lies above the last digit, 0x12, and the second takes 03.
  model::CommandSlot base16 = Slot(3, {0x01, 0x04, 0x47}, 2, 200, 1, {0});
  const Case cases[] = {
      {"range, width 4",
       Slot(3, {0x01, 0x04, 0x47}, 4, 16385, 1, {0}),
       0x1234,
       1,
       {0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0xFF}},
      {"list, width 1",
       Slot(3, {0x01, 0x04, 0x38}, 1, 2, 0, {0x02, 0x03}),
       1,
       1,
       {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}},
      {"button at address 2",
       Slot(3, {0x01, 0x04, 0x00}, 1, 1, 0, {0x02}),
       77,
       2,
       {0x82, 0x01, 0x04, 0x00, 0x02, 0xFF}},
      {"no command bytes", Slot(0, {0x01}, 1, 1, 0, {0x05}), 0, 1, {0x81, 0x05, 0xFF}},
      {"five command bytes, width 4",
       Slot(5, {1, 2, 3, 4, 5}, 4, 1, 0, {0xABCD}),
       0,
       7,
       {0x87, 1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF}},
      {"width 2 spills a too-large value into its first byte",
       base16,
       0x123,
       1,
       {0x81, 0x01, 0x04, 0x47, 0x12, 0x03, 0xFF}},
      {"width 2, 0xBC", base16, 0xBC, 1, {0x81, 0x01, 0x04, 0x47, 0x0B, 0x0C, 0xFF}},
      {"width 1 keeps the low byte",
       Slot(3, {0x01, 0x04, 0x47}, 1, 0x400, 1, {0}),
       0x1FF,
       1,
       {0x81, 0x01, 0x04, 0x47, 0xFF, 0xFF}},
      {"width 3",
       Slot(1, {0x01}, 3, 0x8000, 1, {0}),
       0xABC,
       1,
       {0x81, 0x01, 0x0A, 0x0B, 0x0C, 0xFF}},
      {"range wraps modulo 65536",
       Slot(1, {0x01}, 4, 0x100, 1, {0xFFF0}),
       0x20,
       1,
       {0x81, 0x01, 0x00, 0x00, 0x01, 0x00, 0xFF}},
      {"address 9 keeps its low three bits", Slot(0, {}, 1, 1, 0, {0}), 0, 9, {0x81, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBuffer out{};
    const std::size_t length = BuildCommandMessage(c.slot, c.position, c.address, out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), c.expected);
  }
}

TEST(BuildInquiryMessage, ReplacesTheFirstCommandByteWithTheCategory) {
  struct Case {
    std::uint8_t numInqBytes;
    std::int32_t address;
    Bytes expected;
  };
  const Case cases[] = {
      {0, 1, {}},
      {1, 1, {0x81, 0x09, 0xFF}},
      {3, 1, {0x81, 0x09, 0x04, 0x47, 0xFF}},
      {5, 3, {0x83, 0x09, 0x04, 0x47, 0x0A, 0x0B, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.numInqBytes});
    // The command count stays 5 while the inquiry count varies, so a builder that read the wrong
    // count would fail the shorter rows.
    model::CommandSlot slot = Slot(5, {0x01, 0x04, 0x47, 0x0A, 0x0B}, 1, 5, 1, {0}, c.numInqBytes);
    MessageBuffer out{};
    // A marker that a composed message would overwrite with its header, so the check below can
    // tell an untouched buffer from a written one.
    out.fill(0xEE);
    const std::size_t length = BuildInquiryMessage(slot, c.address, out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), c.expected);
    if (length == 0) {
      EXPECT_EQ(out[0], 0xEE) << "nothing composed without an inquiry";
    }
  }
}

}  // namespace
}  // namespace pelmar::protocol
