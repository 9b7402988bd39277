#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/command_slot.h"
#include "protocol/broadcast.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"

namespace pelmar::protocol {

// What a message written to the line was, as its record keeps it: a row's or
// button's command, a row's inquiry, one of the broadcasts to a whole chain,
// the version inquiry of a search for the camera, or a message of the
// camera's own movements that no row sends. Control: what a network port
// sends and hears on its own at "Open". SharedCommand and SharedInquiry: a
// controller's message that the share server passed to the line, and what
// came back to it; SharedVersionInquiry: a controller's version inquiry,
// whose reply is a version reply, not an inquiry's value.
enum class MessageKind : std::uint8_t {
  Command,
  Inquiry,
  Control,
  AddressSet,
  InterfaceClear,
  VersionInquiry,
  SharedCommand,
  SharedInquiry,
  SharedVersionInquiry,
  PanTiltDrive,
  ZoomVariable,
  FocusVariable,
  Memory,
  ZoomPositionInquiry,
  FocusPositionInquiry,
};
// The last kind, for whoever walks them all.
inline constexpr MessageKind kLastMessageKind = MessageKind::FocusPositionInquiry;

// How the answer to a message ends, which says how it is read and how its
// words are put.
enum class AnswerForm : std::uint8_t {
  Completion,  // an acknowledge, then the completion; read only with reply support
  Value,       // an inquiry's completion, carrying a value of the message's width
  RoundTrip,   // the broadcast itself, come back round the chain
  Version,     // the camera's version reply
  None,        // nothing the link reads (a network port's own messages)
};

// Who a record's message came from, which says how it is named in words.
enum class MessageNaming : std::uint8_t {
  Slot,        // by its row or button, and its value for a command
  Broadcast,   // by the broadcast's own sentence
  ToCamera,    // by its name and the camera it asked
  WithValue,   // by its name and the value it carries
  Controller,  // a controller's through the share server
  Port,        // a network port's own
};

// What every message of a kind shares.
struct MessageKindTraits {
  AnswerForm answer = AnswerForm::Completion;
  MessageNaming naming = MessageNaming::Slot;
  // The words that name it, for ToCamera and WithValue.
  std::string_view name;
  // Which broadcast, for a RoundTrip.
  Broadcast broadcast = Broadcast::AddressSet;
};

const MessageKindTraits& TraitsOf(MessageKind kind);
// How a reply to a message of `kind` is walked: an inquiry's (and a version
// inquiry's) carries a value, any other's is acknowledges and completions.
ReplyMode ReplyModeOf(MessageKind kind);

// One message to write, and all the link needs to know to exchange it:
// its bytes, the camera it is for, where it came from and how its answer
// ends. Its bytes are held in the fixed buffer: building one allocates
// nothing.
struct Message {
  MessageKind kind = MessageKind::Command;
  MessageBuffer bytes{};
  std::size_t length = 0;
  // The camera asked; the records of its exchange name it.
  std::int32_t cameraAddress = 0;
  // The row (0..19) or button (20..29) it came from; -1 for none.
  int slot = -1;
  // The value it carries, for the record: a command's value, 0 for others.
  std::uint16_t value = 0;
  // For a Value answer: how many digits the value has.
  int valueWidth = 0;
  // How long its answer may take, when not the protocol's own wait for its
  // answer form (kBroadcastWait for a broadcast, 100 ms for the others).
  std::optional<std::chrono::milliseconds> wait;

  std::span<const std::uint8_t> data() const { return {bytes.data(), length}; }
  bool empty() const { return length == 0; }
  AnswerForm answer() const { return TraitsOf(kind).answer; }
};

// A slot's command at a trackbar position (a button's at its fixed value),
// slot `slotIndex` of the table.
Message SlotCommand(const model::CommandSlot& slot, int slotIndex, std::int32_t position,
                    std::int32_t cameraAddress);
// A slider slot's inquiry; empty for a slot without one.
Message SlotInquiry(const model::CommandSlot& slot, int slotIndex, std::int32_t cameraAddress);
// A broadcast to every camera of the chain; its answer waits `wait`, or
// kBroadcastWait.
Message BroadcastMessage(Broadcast which,
                         std::optional<std::chrono::milliseconds> wait = std::nullopt);
// The version inquiry to the camera at `cameraAddress` (1 to 7).
Message VersionInquiryMessage(std::int32_t cameraAddress,
                              std::optional<std::chrono::milliseconds> wait = std::nullopt);

}  // namespace pelmar::protocol
