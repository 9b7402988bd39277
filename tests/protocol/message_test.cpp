/*
 * Holds the message builders to exact bytes and to the details kept beside them, such as kind,
 * answer form and camera address. One table spells out the expected bytes, a second test compares
 * the builders with the functions that compose into a caller's buffer, and the last checks the
 * traits looked up by message kind. The sample slots are made afresh for each test, so a change to
 * one stays local.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "protocol/camera_moves.h"
#include "protocol/camera_version.h"
#include "protocol/message.h"
#include "support/sample_slots.h"

namespace pelmar::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Copies the message's bytes into a vector, so that a comparison covers length and content
// together and a failure prints both sides.
Bytes BytesOf(const Message& message) {
  const auto bytes = message.data();
  return Bytes(bytes.begin(), bytes.end());
}

// The buffer must stay a reference: callers pass it in the same call whose other argument fills
// it, and the order in which arguments are evaluated is not fixed. A copy could be taken before
// the bytes are written. The length cuts off what a longer, earlier message left behind in the
// reused buffer.
Bytes Composed(const MessageBuffer& buffer, std::size_t length) {
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

// The slots every builder of a slot's message is held to: a range row, a
// list row and a button, as the sample command file has them.
model::CommandSlot ZoomRow() {
  return pelmar::testing::ZoomSlot();
}
// A button carries its own value: the table below passes position 0 and still expects the byte
// 0x02, both in the message and in its value field.
model::CommandSlot PowerButton() {
  return pelmar::testing::PowerOnButton();
}

TEST(MessageBuilders, EachComposesTheExactBytesAndSaysHowItsAnswerEnds) {
  struct Case {
    // One message with everything expected of it. A slot of -1 stands for a message that comes
    // from no slot, and address 0 goes with the broadcasts. The value is what a command carries,
    // and 0 for an inquiry; the width is 4 for the inquiries answered with a value and 0 for the
    // rest. A wait is expected only where the builder was given one.
    const char* what;
    Message message;
    Bytes expected;
    MessageKind kind;
    AnswerForm answer;
    std::int32_t cameraAddress;
    int slot;
    std::uint16_t value;
    int valueWidth;
    std::optional<std::chrono::milliseconds> wait;
  };
  const model::CommandSlot zoom = ZoomRow();
  const model::CommandSlot power = PowerButton();
  // The builders run while this table is initialised, before the loop starts. The first byte is
  // 0x80 plus the address, so camera 7 gives 0x87, and a broadcast starts with 0x88. A position is
  // spread over four bytes of four bits each: 0x1234 becomes 01 02 03 04. Two-part values join
  // their bytes: pan right 02 and tilt up 01 give 0x0201. Out-of-range arguments are cut, not
  // refused: zoom speed 0x0F keeps its low three bits, 7, and gives 0x37, while memory 0xFF
  // becomes 0x7F.
  const Case cases[] = {
      {"a row's command at its position", SlotCommand(zoom, 0, 0x1234, 1),
       Bytes{0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0xFF}, MessageKind::Command,
       AnswerForm::Completion, 1, 0, 0x1234, 0, std::nullopt},
      {"a button's command at camera 7", SlotCommand(power, 20, 0, 7),
       Bytes{0x87, 0x01, 0x04, 0x00, 0x02, 0xFF}, MessageKind::Command, AnswerForm::Completion, 7,
       20, 0x02, 0, std::nullopt},
      {"a row's inquiry", SlotInquiry(zoom, 3, 2), Bytes{0x82, 0x09, 0x04, 0x47, 0xFF},
       MessageKind::Inquiry, AnswerForm::Value, 2, 3, 0, 4, std::nullopt},
      {"the Address Set", BroadcastMessage(Broadcast::AddressSet), Bytes{0x88, 0x30, 0x01, 0xFF},
       MessageKind::AddressSet, AnswerForm::RoundTrip, 0, -1, 0, 0, std::nullopt},
      {"the IF_Clear with a wait of its own", BroadcastMessage(Broadcast::InterfaceClear, 300ms),
       Bytes{0x88, 0x01, 0x00, 0x01, 0xFF}, MessageKind::InterfaceClear, AnswerForm::RoundTrip, 0,
       -1, 0, 0, 300ms},
      {"the version inquiry", VersionInquiryMessage(3), Bytes{0x83, 0x09, 0x00, 0x02, 0xFF},
       MessageKind::VersionInquiry, AnswerForm::Version, 3, -1, 0, 0, std::nullopt},
      {"pan right and tilt up", PanTiltDrive(0x18, 0x14, PanDirection::Right, TiltDirection::Up, 1),
       Bytes{0x81, 0x01, 0x06, 0x01, 0x18, 0x14, 0x02, 0x01, 0xFF}, MessageKind::PanTiltDrive,
       AnswerForm::Completion, 1, -1, 0x0201, 0, std::nullopt},
      {"the head's stop", PanTiltDrive(0x01, 0x01, PanDirection::Stop, TiltDirection::Stop, 2),
       Bytes{0x82, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF}, MessageKind::PanTiltDrive,
       AnswerForm::Completion, 2, -1, 0x0303, 0, std::nullopt},
      {"zoom tele at speed 5", ZoomVariable(LensDrive::TeleOrFar, 5, 1),
       Bytes{0x81, 0x01, 0x04, 0x07, 0x25, 0xFF}, MessageKind::ZoomVariable, AnswerForm::Completion,
       1, -1, 0x25, 0, std::nullopt},
      {"zoom wide, its speed cut to three bits", ZoomVariable(LensDrive::WideOrNear, 0x0F, 1),
       Bytes{0x81, 0x01, 0x04, 0x07, 0x37, 0xFF}, MessageKind::ZoomVariable, AnswerForm::Completion,
       1, -1, 0x37, 0, std::nullopt},
      {"the zoom's stop ignores the speed", ZoomVariable(LensDrive::Stop, 7, 1),
       Bytes{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}, MessageKind::ZoomVariable, AnswerForm::Completion,
       1, -1, 0x00, 0, std::nullopt},
      {"focus near at speed 2", FocusVariable(LensDrive::WideOrNear, 2, 4),
       Bytes{0x84, 0x01, 0x04, 0x08, 0x32, 0xFF}, MessageKind::FocusVariable,
       AnswerForm::Completion, 4, -1, 0x32, 0, std::nullopt},
      {"recall memory 5", MemoryCommand(MemoryAction::Recall, 5, 1),
       Bytes{0x81, 0x01, 0x04, 0x3F, 0x02, 0x05, 0xFF}, MessageKind::Memory, AnswerForm::Completion,
       1, -1, 0x0205, 0, std::nullopt},
      {"set memory 127, the most", MemoryCommand(MemoryAction::Set, 0xFF, 1),
       Bytes{0x81, 0x01, 0x04, 0x3F, 0x01, 0x7F, 0xFF}, MessageKind::Memory, AnswerForm::Completion,
       1, -1, 0x017F, 0, std::nullopt},
      {"the zoom's position asked", ZoomPositionInquiry(1), Bytes{0x81, 0x09, 0x04, 0x47, 0xFF},
       MessageKind::ZoomPositionInquiry, AnswerForm::Value, 1, -1, 0, 4, std::nullopt},
      {"the focus' position asked", FocusPositionInquiry(6), Bytes{0x86, 0x09, 0x04, 0x48, 0xFF},
       MessageKind::FocusPositionInquiry, AnswerForm::Value, 6, -1, 0, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BytesOf(c.message), c.expected);
    EXPECT_EQ(c.message.kind, c.kind);
    // The answer form must match the one the kind's traits give in the last test; a change to a
    // kind's answer has to be made in both tables.
    EXPECT_EQ(c.message.answer(), c.answer);
    EXPECT_EQ(c.message.cameraAddress, c.cameraAddress);
    EXPECT_EQ(c.message.slot, c.slot);
    EXPECT_EQ(c.message.value, c.value);
    EXPECT_EQ(c.message.valueWidth, c.valueWidth);
    EXPECT_EQ(c.message.wait, c.wait);
  }
}

// Here no bytes are written out: the two ways of building a message only have to agree. A change
// to the layout made in one of them alone fails here, and one made in both is caught by the table
// above.
TEST(MessageBuilders, GiveWhatTheComposersOfEachMessageGive) {
  const model::CommandSlot zoom = ZoomRow();
  const model::CommandSlot power = PowerButton();
  MessageBuffer out{};
  // The smallest positions, one with four different digits, then 0x3FFF, the largest number that
  // fits in 14 bits, and 0x4000, the first that does not. The button goes through the same
  // positions, so both sides must also treat a position alike for a slot with a value of its own.
  for (const std::int32_t position : {0, 1, 0x1234, 0x3FFF, 0x4000}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(BytesOf(SlotCommand(zoom, 0, position, 1)),
              Composed(out, BuildCommandMessage(zoom, position, 1, out)));
    EXPECT_EQ(BytesOf(SlotCommand(power, 20, position, 5)),
              Composed(out, BuildCommandMessage(power, position, 5, out)));
  }
  // The addresses in the table above end at 7; at 9 the test asks only that both sides do the
  // same.
  EXPECT_EQ(BytesOf(SlotInquiry(zoom, 0, 9)), Composed(out, BuildInquiryMessage(zoom, 9, out)));
  for (const Broadcast which : {Broadcast::AddressSet, Broadcast::InterfaceClear}) {
    EXPECT_EQ(BytesOf(BroadcastMessage(which)), Composed(out, BuildBroadcast(which, out)));
  }
  // Addresses count from 1 and the last one is included; 0 is left out, as it is the address the
  // broadcasts carry.
  for (std::int32_t address = 1; address <= kMaxChainCameras; ++address) {
    EXPECT_EQ(BytesOf(VersionInquiryMessage(address)),
              Composed(out, BuildVersionInquiry(address, out)));
  }
}

TEST(MessageBuilders, ASlotWithoutAnInquiryGivesAnEmptyMessage) {
  model::CommandSlot zoom = ZoomRow();
  // Changes only this test's copy of the slot. With no inquiry bytes the result is an empty
  // message, which a caller can test for before sending, and the slot's command is still built.
  zoom.numInqBytes = 0;
  EXPECT_TRUE(SlotInquiry(zoom, 0, 1).empty());
  EXPECT_FALSE(SlotCommand(zoom, 0, 0, 1).empty());
}

TEST(MessageKinds, EveryKindHasItsAnswerAndItsNaming) {
  struct Case {
    MessageKind kind;
    AnswerForm answer;
    MessageNaming naming;
    ReplyMode mode;
  };
  const Case cases[] = {
      {MessageKind::Command, AnswerForm::Completion, MessageNaming::Slot, ReplyMode::Command},
      {MessageKind::Inquiry, AnswerForm::Value, MessageNaming::Slot, ReplyMode::Inquiry},
      {MessageKind::Control, AnswerForm::None, MessageNaming::Port, ReplyMode::Command},
      {MessageKind::AddressSet, AnswerForm::RoundTrip, MessageNaming::Broadcast,
       ReplyMode::Command},
      {MessageKind::InterfaceClear, AnswerForm::RoundTrip, MessageNaming::Broadcast,
       ReplyMode::Command},
      {MessageKind::VersionInquiry, AnswerForm::Version, MessageNaming::ToCamera,
       ReplyMode::Inquiry},
      {MessageKind::SharedCommand, AnswerForm::Completion, MessageNaming::Controller,
       ReplyMode::Command},
      {MessageKind::SharedInquiry, AnswerForm::Value, MessageNaming::Controller,
       ReplyMode::Inquiry},
      {MessageKind::SharedVersionInquiry, AnswerForm::Version, MessageNaming::Controller,
       ReplyMode::Inquiry},
      {MessageKind::PanTiltDrive, AnswerForm::Completion, MessageNaming::WithValue,
       ReplyMode::Command},
      {MessageKind::ZoomVariable, AnswerForm::Completion, MessageNaming::WithValue,
       ReplyMode::Command},
      {MessageKind::FocusVariable, AnswerForm::Completion, MessageNaming::WithValue,
       ReplyMode::Command},
      {MessageKind::Memory, AnswerForm::Completion, MessageNaming::WithValue, ReplyMode::Command},
      {MessageKind::ZoomPositionInquiry, AnswerForm::Value, MessageNaming::ToCamera,
       ReplyMode::Inquiry},
      {MessageKind::FocusPositionInquiry, AnswerForm::Value, MessageNaming::ToCamera,
       ReplyMode::Inquiry},
  };
  // Kinds count from 0, so the last one plus one is the number of rows needed. A kind added at the
  // end without a row stops the test here, before the loop.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kLastMessageKind) + 1) << "one per kind";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const MessageKindTraits& traits = TraitsOf(c.kind);
    EXPECT_EQ(traits.answer, c.answer);
    EXPECT_EQ(traits.naming, c.naming);
    EXPECT_EQ(ReplyModeOf(c.kind), c.mode);
    // Only these two namings take their text from the traits. The comparison works both ways:
    // PanTiltDrive must have a name, and Command, which is named by its slot, must have none.
    const bool named = c.naming == MessageNaming::ToCamera || c.naming == MessageNaming::WithValue;
    EXPECT_EQ(!traits.name.empty(), named);
  }
  // The way back from kind to broadcast: the first table shows each broadcast giving its kind, and
  // these lines show the kind giving the same broadcast again.
  EXPECT_EQ(TraitsOf(MessageKind::AddressSet).broadcast, Broadcast::AddressSet);
  EXPECT_EQ(TraitsOf(MessageKind::InterfaceClear).broadcast, Broadcast::InterfaceClear);
}

}  // namespace
}  // namespace pelmar::protocol
