/*
 * Keeps the fixed traits of every message kind in one table and builds the messages for command
 * slots, broadcasts and the version inquiry. A builder sets the kind and takes bytes and length
 * from the matching Build function; TraitsOf later turns the kind into how the message is answered
 * and named, and ReplyModeOf narrows that to one of two modes.
 */
#include "protocol/message.h"

#include <array>

#include "protocol/camera_version.h"

namespace pelmar::protocol {
namespace {

using Traits = MessageKindTraits;

// In the order of MessageKind: one row per kind.
constexpr std::array<Traits, static_cast<std::size_t>(kLastMessageKind) + 1> kTraits{{
    {AnswerForm::Completion, MessageNaming::Slot, {}, {}},  // Command
    {AnswerForm::Value, MessageNaming::Slot, {}, {}},       // Inquiry
    {AnswerForm::None, MessageNaming::Port, {}, {}},        // Control
    {AnswerForm::RoundTrip, MessageNaming::Broadcast, {}, Broadcast::AddressSet},
    {AnswerForm::RoundTrip, MessageNaming::Broadcast, {}, Broadcast::InterfaceClear},
    {AnswerForm::Version, MessageNaming::ToCamera, "version inquiry", {}},
    {AnswerForm::Completion, MessageNaming::Controller, {}, {}},  // SharedCommand
    {AnswerForm::Value, MessageNaming::Controller, {}, {}},       // SharedInquiry
    {AnswerForm::Version, MessageNaming::Controller, {}, {}},     // SharedVersionInquiry
    {AnswerForm::Completion, MessageNaming::WithValue, "pan-tilt drive command", {}},
    {AnswerForm::Completion, MessageNaming::WithValue, "zoom variable command", {}},
    {AnswerForm::Completion, MessageNaming::WithValue, "focus variable command", {}},
    {AnswerForm::Completion, MessageNaming::WithValue, "memory command", {}},
    {AnswerForm::Value, MessageNaming::ToCamera, "zoom position inquiry", {}},
    {AnswerForm::Value, MessageNaming::ToCamera, "focus position inquiry", {}},
}};

}  // namespace

const MessageKindTraits& TraitsOf(MessageKind kind) {
  // The kind's number is the row's index, so a kind added or moved in the enum needs its row at
  // the same place. A surplus row does not compile, but a missing one does: the last rows are then
  // filled with defaults.
  const auto index = static_cast<std::size_t>(kind);
  // A record of a kind no build knows (a fuzzer's) reads as a row's command.
  return index < kTraits.size() ? kTraits[index] : kTraits[0];
}

ReplyMode ReplyModeOf(MessageKind kind) {
  const AnswerForm answer = TraitsOf(kind).answer;
  // None and RoundTrip fall under Command as well, so Control and the broadcasts cannot be told
  // from commands by this mode alone.
  return answer == AnswerForm::Value || answer == AnswerForm::Version ? ReplyMode::Inquiry
                                                                      : ReplyMode::Command;
}

Message SlotCommand(const model::CommandSlot& slot, int slotIndex, std::int32_t position,
                    std::int32_t cameraAddress) {
  Message message;
  message.kind = MessageKind::Command;
  message.length = BuildCommandMessage(slot, position, cameraAddress, message.bytes);
  message.cameraAddress = cameraAddress;
  message.slot = slotIndex;
  // Must be given the same position as BuildCommandMessage above, or the record would show another
  // value than the bytes carry.
  message.value = slot.valueAt(position);
  return message;
}

Message SlotInquiry(const model::CommandSlot& slot, int slotIndex, std::int32_t cameraAddress) {
  Message message;
  message.kind = MessageKind::Inquiry;
  message.length = BuildInquiryMessage(slot, cameraAddress, message.bytes);
  message.cameraAddress = cameraAddress;
  message.slot = slotIndex;
  // An inquiry sends no value, so `value` keeps its default; the slot's width is noted for the
  // answer, as kPositionWidth is for the lens positions.
  message.valueWidth = slot.width;
  return message;
}

Message BroadcastMessage(Broadcast which, std::optional<std::chrono::milliseconds> wait) {
  Message message;
  // Anything but AddressSet becomes InterfaceClear, the same choice BuildBroadcast makes, so kind
  // and bytes agree.
  message.kind =
      which == Broadcast::AddressSet ? MessageKind::AddressSet : MessageKind::InterfaceClear;
  message.length = BuildBroadcast(which, message.bytes);
  message.wait = wait;
  return message;
}

Message VersionInquiryMessage(std::int32_t cameraAddress,
                              std::optional<std::chrono::milliseconds> wait) {
  Message message;
  message.kind = MessageKind::VersionInquiry;
  message.length = BuildVersionInquiry(cameraAddress, message.bytes);
  message.cameraAddress = cameraAddress;
  // Passed on as it came: when the caller gives no wait, it stays empty and no default is put in
  // here.
  message.wait = wait;
  return message;
}

}  // namespace pelmar::protocol
