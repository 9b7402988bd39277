/*
 * Holds the link's port, fills in the records of its log and starts the exchanges for table slots.
 * AppendRecord stamps a record with the state of the exchange under way (kind, slot, address
 * asked, time of writing), and the other recording methods build on it and add what is particular
 * to their event. The port reports back through NoteDropped and NoteControl, since Replace makes
 * the link its observer. SendCommand and InquireValue turn a slot index into a message and leave
 * the writing and reading to the exchange methods.
 */
#include "link/visca_link.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "transport/closed_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {
namespace {

// A device's name is often longer than a record's sender holds (a
// /dev/serial/by-id name of 64 characters and more): the words of its loss
// and return take the port's whole name, which the record shares with the
// others of that port; it is copied here only if it is another.
void ShareWholePortName(std::string_view name, ExchangeRecord& record) {
  if (record.portName() != name) record.port = std::make_shared<const std::string>(name);
}

}  // namespace

ViscaLink::ViscaLink(const model::CommandTable& table, const LinkSettings& settings,
                     model::MessageSink& messages)
    : table_(table), settings_(settings), messages_(messages) {
  // A closed port stands in from the start, so port_ is never null and port() can dereference it
  // unchecked.
  Replace(std::make_unique<transport::ClosedPort>());
}

ViscaLink::~ViscaLink() = default;

// The assignment destroys the port held before, so references to it from port() or Attach end
// here. The new port must not be null, as it is used at once.
void ViscaLink::Replace(std::unique_ptr<transport::CameraPort> port) {
  port_ = std::move(port);
  port_->SetObserver(this);
}

// Gives null when the log hands out no record, so each caller checks before it fills in more. The
// pointer is the log's, not the caller's.
ExchangeRecord* ViscaLink::AppendRecord(Direction direction, ExchangeRecord::Clock::time_point at) {
  ExchangeRecord* record = log_.Append(at);
  if (!record) return nullptr;
  record->direction = direction;
  record->kind = currentKind_;
  record->slot = static_cast<std::int8_t>(currentSlot_);
  // The slot number is stored as it is, but only one inside the table may index it; any other
  // leaves the name empty.
  if (currentSlot_ >= 0 && currentSlot_ < model::kSlotCount) {
    record->slotName = table_.slots[static_cast<std::size_t>(currentSlot_)].name;
  } else {
    record->slotName[0] = '\0';
  }
  // An exchange that asked an address of its own is recorded under that one: asked 3 with the
  // panel at 1, the record says 3.
  record->cameraAddress =
      static_cast<std::uint8_t>(addressAsked_.value_or(settings_.cameraAddress));
  if (direction == Direction::Received) record->sinceWrite = at - writtenAt_;
  return record;
}

void ViscaLink::NoteDropped(const protocol::DroppedInput& dropped) {
  // What a purge discards was never shown; only its Network Changes are.
  if (lookingBeforePurge_) return;
  ExchangeRecord* record = AppendRecord(Direction::Received, ExchangeRecord::Clock::now());
  if (!record) return;
  record->outcome = RecordOutcome::Dropped;
  record->dropReason = dropped.reason;
  record->expectedSequence = dropped.expectedSequence;
  // The sender field has a fixed size, so a longer name is cut to fit.
  CopyCut(dropped.sender, record->sender);
  record->SetBytes(dropped.bytes);
}

// Starts from the common fields and then clears those that tie a record to a slot or a write,
// because a control event may fall between exchanges, when they still describe the last one. The
// camera address stays.
ExchangeRecord* ViscaLink::AppendControlRecord(protocol::ControlEvent event, std::string_view name,
                                               Direction direction) {
  ExchangeRecord* record = AppendRecord(direction, ExchangeRecord::Clock::now());
  if (!record) return nullptr;
  record->kind = MessageKind::Control;
  record->slot = -1;
  record->slotName = {};
  record->sinceWrite = {};
  record->controlEvent = event;
  CopyCut(name, record->sender);
  return record;
}

void ViscaLink::RecordPortGone(std::string_view name, const transport::CSerialException& error) {
  if (ExchangeRecord* record = AppendControlRecord(protocol::ControlEvent::PortGone, name)) {
    // AppendControlRecord has already put the name, perhaps cut, into the sender field; this keeps
    // the full one beside it.
    ShareWholePortName(name, *record);
    record->outcome = RecordOutcome::Gone;
    record->portError = error.errorCode;
    record->portErrorSource = error.source;
  }
}

void ViscaLink::RecordPortBack(std::string_view name, std::int32_t baudRate) {
  if (ExchangeRecord* record = AppendControlRecord(protocol::ControlEvent::PortBack, name)) {
    ShareWholePortName(name, *record);
    record->outcome = RecordOutcome::Reopened;
    record->lineSpeed = static_cast<std::uint32_t>(baudRate);
  }
}

void ViscaLink::RecordNote(std::string_view words) {
  // Marked as sent because the operator is its source; TrafficLines leaves the direction of such a
  // record blank.
  if (ExchangeRecord* record =
          AppendControlRecord(protocol::ControlEvent::OperatorNote, {}, Direction::Sent)) {
    record->outcome = RecordOutcome::Noted;
    record->note = std::make_shared<const std::string>(words);
  }
}

void ViscaLink::NoteControl(const protocol::ControlNote& note) {
  // Only these two events are messages going out; the rest are logged as received, which is also
  // what AppendControlRecord assumes by default.
  const bool sent = note.event == protocol::ControlEvent::ResetSent ||
                    note.event == protocol::ControlEvent::VersionAsked;
  ExchangeRecord* record =
      AppendControlRecord(note.event, note.address, sent ? Direction::Sent : Direction::Received);
  if (!record) return;
  switch (note.event) {
    case protocol::ControlEvent::ResetSent:
    case protocol::ControlEvent::VersionAsked:
      record->outcome = RecordOutcome::Sent;
      break;
    case protocol::ControlEvent::ResetAnswered:
    case protocol::ControlEvent::VersionAnswered:
      record->outcome = RecordOutcome::Passed;
      break;
    case protocol::ControlEvent::ResetRefused:
      record->outcome = RecordOutcome::ErrorReply;
      break;
    case protocol::ControlEvent::CameraChosen:
      // The one event here whose outcome depends on the note's content: a choice made without an
      // answer is logged as no response, and the number of addresses goes in as the value.
      record->outcome = note.answered ? RecordOutcome::Passed : RecordOutcome::NoResponse;
      record->value = note.addressCount;
      break;
    case protocol::ControlEvent::PortGone:
      record->outcome = RecordOutcome::Gone;
      break;
    case protocol::ControlEvent::PortBack:
    case protocol::ControlEvent::Reconnected:
      record->outcome = RecordOutcome::Reopened;
      break;
    case protocol::ControlEvent::OperatorNote:
      record->outcome = RecordOutcome::Noted;
      break;
  }
  record->SetBytes(note.bytes);
}

void ViscaLink::SendCommand(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSlotCount) return;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  // Only slider slots have an entry in sliderPositions, so the index is tested before the lookup;
  // a button passes 0 as its position.
  const std::int32_t position = slotIndex < model::kSliderSlots
                                    ? table_.sliderPositions[static_cast<std::size_t>(slotIndex)]
                                    : 0;
  Exchange(protocol::SlotCommand(slot, slotIndex, position, settings_.cameraAddress));
}

// A result of 0 can mean an index outside the sliders, a slot without an inquiry, no value in the
// reply, or a camera value that is 0; the caller can't tell them apart.
std::uint16_t ViscaLink::InquireValue(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSliderSlots) return 0;
  const protocol::Message inquiry = protocol::SlotInquiry(
      table_.slots[static_cast<std::size_t>(slotIndex)], slotIndex, settings_.cameraAddress);
  if (inquiry.empty()) return 0;
  // The caller must have purged the line first, or stale bytes could be read as the answer to this
  // inquiry.
  return ExchangeWithoutPurge(inquiry).value();
}

}  // namespace pelmar::link
