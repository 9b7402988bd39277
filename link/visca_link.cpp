#include "link/visca_link.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "transport/closed_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {
namespace {

constexpr std::string_view kNoResponse = "No VISCA response message";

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
  Replace(std::make_unique<transport::ClosedPort>());
}

ViscaLink::~ViscaLink() = default;

void ViscaLink::Replace(std::unique_ptr<transport::CameraPort> port) {
  port_ = std::move(port);
  port_->SetObserver(this);
}

ExchangeRecord* ViscaLink::AppendRecord(Direction direction, ExchangeRecord::Clock::time_point at) {
  ExchangeRecord* record = log_.Append(at);
  if (!record) return nullptr;
  record->direction = direction;
  record->kind = currentKind_;
  record->slot = static_cast<std::int8_t>(currentSlot_);
  if (currentSlot_ >= 0 && currentSlot_ < model::kSlotCount) {
    record->slotName = table_.slots[static_cast<std::size_t>(currentSlot_)].name;
  } else {
    record->slotName[0] = '\0';
  }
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
  CopyCut(dropped.sender, record->sender);
  record->SetBytes(dropped.bytes);
}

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
  if (ExchangeRecord* record =
          AppendControlRecord(protocol::ControlEvent::OperatorNote, {}, Direction::Sent)) {
    record->outcome = RecordOutcome::Noted;
    record->note = std::make_shared<const std::string>(words);
  }
}

void ViscaLink::NoteControl(const protocol::ControlNote& note) {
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

void ViscaLink::WriteAndWait(std::size_t length, int slotIndex, MessageKind kind,
                             std::uint16_t value) {
  WriteRecorded(length, slotIndex, kind, value);
  // Some systems' sleeps (Windows' timer tick) end a little early by the
  // steady clock; the wait is never shorter than its 100 ms.
  const auto waited = std::chrono::steady_clock::now() + replyWait_;
  while (std::chrono::steady_clock::now() < waited) std::this_thread::sleep_until(waited);
}

void ViscaLink::WriteRecorded(std::size_t length, int slotIndex, MessageKind kind,
                              std::uint16_t value, std::optional<int> cameraAddress) {
  log_.NextExchange();
  currentKind_ = kind;
  currentSlot_ = slotIndex;
  addressAsked_ = cameraAddress;
  writtenAt_ = ExchangeRecord::Clock::now();
  ExchangeRecord* record = AppendRecord(Direction::Sent, writtenAt_);
  if (record) {
    record->value = value;
    record->SetBytes({transmit_.data(), length});
  }
  try {
    // The count written is not checked: a short write shows up as a missing
    // or undefined reply, which the operator is told about.
    port_->Write(transmit_.data(), length);
  } catch (const transport::CSerialException& e) {
    // The record says what happened to the bytes; the failure itself goes on
    // to the operator's action, which reports it.
    // Bytes the system took were sent, even when the line failed as they
    // left it.
    if (record) {
      if (e.bytesTaken < length) record->outcome = RecordOutcome::WriteFailed;
      record->portError = e.errorCode;
      record->portErrorSource = e.source;
    }
    throw;
  }
}

std::optional<protocol::ReplyWalk> ViscaLink::ReadReply(protocol::ReplyMode mode) {
  const std::size_t received = Reading(0, [&] { return ReadMore(0); });
  return JudgeReply(received, ExchangeRecord::Clock::now(), mode, true, protocol::ReplyEnd::None);
}

std::size_t ViscaLink::ReadMore(std::size_t received) {
  received += port_->Read(receive_.data() + received, receive_.size() - received);
  if (!turns_) return received;
  // Whole messages only, from the front: the exchange reads from a
  // message's start, and a part message is looked at once it is whole.
  std::size_t at = 0;
  while (at < received) {
    const auto begin = receive_.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = std::find(begin, receive_.begin() + static_cast<std::ptrdiff_t>(received),
                                protocol::kTerminator);
    if (last == receive_.begin() + static_cast<std::ptrdiff_t>(received)) break;
    const std::size_t length = static_cast<std::size_t>(last - begin) + 1;
    if (!turns_->TakeTheirs({receive_.data() + at, length})) {
      at += length;
      continue;
    }
    std::copy(begin + static_cast<std::ptrdiff_t>(length),
              receive_.begin() + static_cast<std::ptrdiff_t>(received), begin);
    received -= length;
  }
  return received;
}

void ViscaLink::RecordReadFailure(const transport::CSerialException& error, std::size_t received) {
  // As a failed write is: the operator's action reports the error itself.
  if (ExchangeRecord* record = AppendRecord(Direction::Received, ExchangeRecord::Clock::now())) {
    record->outcome = RecordOutcome::ReadFailed;
    record->portError = error.errorCode;
    record->portErrorSource = error.source;
    record->SetBytes({receive_.data(), received});
  }
}

std::optional<protocol::ReplyWalk> ViscaLink::JudgeReply(std::size_t received,
                                                         ExchangeRecord::Clock::time_point readAt,
                                                         protocol::ReplyMode mode, bool checked,
                                                         protocol::ReplyEnd end, bool passedOver) {
  const std::span<const std::uint8_t> bytes(receive_.data(), received);
  std::optional<protocol::ReplyWalk> walk;
  if (!checked) {
    // Nothing is judged with reply support off.
  } else if (received == 0) {
    if (!passedOver) {
      messages_.ShowMessage(kNoResponse, model::kErrorCaption, model::MessageIcon::Error);
    }
  } else {
    walk = protocol::WalkReply(bytes, mode, settings_.cameraAddress, messages_);
    if (walk->stoppedAtNetworkChange()) ++networkChangesSeen_;
  }
  // Recorded after the walk, whose outcome it carries, stamped with the
  // moment of the read.
  if (ExchangeRecord* record = AppendRecord(Direction::Received, readAt)) {
    record->outcome = !checked ? RecordOutcome::Unchecked
                      : walk   ? ToRecordOutcome(walk->outcome)
                               : RecordOutcome::NoResponse;
    record->value = walk ? walk->value : 0;
    record->end = end;
    record->SetBytes(bytes);
  }
  return walk;
}

void ViscaLink::SendCommand(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSlotCount) return;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::int32_t position = slotIndex < model::kSliderSlots
                                    ? table_.sliderPositions[static_cast<std::size_t>(slotIndex)]
                                    : 0;
  PurgeNoticingNetworkChanges();
  const std::size_t length =
      protocol::BuildCommandMessage(slot, position, settings_.cameraAddress, transmit_);
  if (settings_.fastReplies) {
    ExchangeFast(length, slotIndex, MessageKind::Command, slot.valueAt(position),
                 protocol::ReplyMode::Command, settings_.replySupport != 0, 0);
    return;
  }
  WriteAndWait(length, slotIndex, MessageKind::Command, slot.valueAt(position));
  if (settings_.replySupport) ReadReply(protocol::ReplyMode::Command);
}

std::uint16_t ViscaLink::InquireValue(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSliderSlots) return 0;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::size_t length =
      protocol::BuildInquiryMessage(slot, settings_.cameraAddress, transmit_);
  if (length == 0) return 0;
  if (settings_.fastReplies) {
    const std::optional<protocol::ReplyWalk> walk = ExchangeFast(
        length, slotIndex, MessageKind::Inquiry, 0, protocol::ReplyMode::Inquiry, true, slot.width);
    return walk ? walk->value : 0;
  }
  WriteAndWait(length, slotIndex, MessageKind::Inquiry, 0);
  const std::optional<protocol::ReplyWalk> walk = ReadReply(protocol::ReplyMode::Inquiry);
  return walk ? walk->value : 0;
}

}  // namespace pelmar::link
