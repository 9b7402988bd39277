#include "link/visca_link.h"

#include <algorithm>
#include <span>
#include <thread>

#include "link/serial_port.h"

namespace pelmar::link {
namespace {

constexpr std::string_view kNoResponse = "No VISCA response message";

}  // namespace

ViscaLink::ViscaLink(const model::CommandTable& table, const LinkSettings& settings,
                     model::MessageSink& messages)
    : table_(table), settings_(settings), messages_(messages) {
  Replace(std::make_unique<CSerialPort>());
}

ViscaLink::~ViscaLink() = default;

void ViscaLink::Replace(std::unique_ptr<CameraPort> port) {
  port_ = std::move(port);
  port_->SetObserver(this);
}

void ViscaLink::NoteDropped(const DroppedInput& dropped) {
  const ExchangeRecord::Clock::time_point at = ExchangeRecord::Clock::now();
  ExchangeRecord* record = log_.Append(at);
  if (!record) return;
  record->direction = Direction::Received;
  record->kind = currentKind_;
  record->slot = static_cast<std::int8_t>(currentSlot_);
  record->slotName = table_.slots[static_cast<std::size_t>(currentSlot_)].name;
  record->cameraAddress = static_cast<std::uint8_t>(settings_.cameraAddress);
  record->sinceWrite = at - writtenAt_;
  record->outcome = RecordOutcome::Dropped;
  record->dropReason = dropped.reason;
  record->expectedSequence = dropped.expectedSequence;
  const std::size_t senderLength = std::min(dropped.sender.size(), record->sender.size() - 1);
  std::copy_n(dropped.sender.data(), senderLength, record->sender.data());
  record->sender[senderLength] = '\0';
  const std::size_t length = std::min(dropped.bytes.size(), record->bytes.size());
  record->length = static_cast<std::uint8_t>(length);
  std::copy_n(dropped.bytes.data(), length, record->bytes.data());
}

void ViscaLink::WriteAndWait(std::size_t length, int slotIndex, MessageKind kind,
                             std::uint16_t value) {
  log_.NextExchange();
  currentKind_ = kind;
  currentSlot_ = slotIndex;
  writtenAt_ = ExchangeRecord::Clock::now();
  if (ExchangeRecord* record = log_.Append(writtenAt_)) {
    record->direction = Direction::Sent;
    record->kind = kind;
    record->slot = static_cast<std::int8_t>(slotIndex);
    record->slotName = table_.slots[static_cast<std::size_t>(slotIndex)].name;
    record->cameraAddress = static_cast<std::uint8_t>(settings_.cameraAddress);
    record->value = value;
    record->length = static_cast<std::uint8_t>(length);
    std::copy_n(transmit_.data(), length, record->bytes.data());
  }
  // The count written is not checked: a short write shows up as a missing or
  // undefined reply, which the operator is told about.
  port_->Write(transmit_.data(), length);
  std::this_thread::sleep_for(replyWait_);
}

std::size_t ViscaLink::ReadReply() {
  const std::size_t received = port_->Read(receive_.data(), receive_.size());
  readAt_ = ExchangeRecord::Clock::now();
  return received;
}

void ViscaLink::RecordReply(std::size_t received, MessageKind kind, int slotIndex,
                            const ReplyWalk* walk) {
  ExchangeRecord* record = log_.Append(readAt_);
  if (!record) return;
  record->direction = Direction::Received;
  record->kind = kind;
  record->slot = static_cast<std::int8_t>(slotIndex);
  record->slotName = table_.slots[static_cast<std::size_t>(slotIndex)].name;
  record->cameraAddress = static_cast<std::uint8_t>(settings_.cameraAddress);
  record->sinceWrite = readAt_ - writtenAt_;
  record->outcome = walk ? ToRecordOutcome(walk->outcome) : RecordOutcome::NoResponse;
  record->value = walk ? walk->value : 0;
  record->length = static_cast<std::uint8_t>(received);
  std::copy_n(receive_.data(), received, record->bytes.data());
}

void ViscaLink::SendCommand(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSlotCount) return;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::int32_t position = slotIndex < model::kSliderSlots
                                    ? table_.sliderPositions[static_cast<std::size_t>(slotIndex)]
                                    : 0;
  port_->PurgeInput();
  WriteAndWait(BuildCommandMessage(slot, position, settings_.cameraAddress, transmit_), slotIndex,
               MessageKind::Command, slot.valueAt(position));
  if (!settings_.replySupport) return;
  const std::size_t received = ReadReply();
  if (received == 0) {
    RecordReply(0, MessageKind::Command, slotIndex, nullptr);
    messages_.ShowMessage(kNoResponse, model::kErrorCaption, model::MessageIcon::Error);
    return;
  }
  // Recorded after the walk, whose outcome it carries, stamped with the
  // moment of the read.
  const ReplyWalk walk = WalkReply(std::span(receive_.data(), received), ReplyMode::Command,
                                   settings_.cameraAddress, messages_);
  RecordReply(received, MessageKind::Command, slotIndex, &walk);
}

std::uint16_t ViscaLink::InquireValue(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSliderSlots) return 0;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::size_t length = BuildInquiryMessage(slot, settings_.cameraAddress, transmit_);
  if (length == 0) return 0;
  WriteAndWait(length, slotIndex, MessageKind::Inquiry, 0);
  const std::size_t received = ReadReply();
  if (received == 0) {
    RecordReply(0, MessageKind::Inquiry, slotIndex, nullptr);
    messages_.ShowMessage(kNoResponse, model::kErrorCaption, model::MessageIcon::Error);
    return 0;
  }
  const ReplyWalk walk = WalkReply(std::span(receive_.data(), received), ReplyMode::Inquiry,
                                   settings_.cameraAddress, messages_);
  RecordReply(received, MessageKind::Inquiry, slotIndex, &walk);
  return walk.value;
}

}  // namespace pelmar::link
