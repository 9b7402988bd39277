#include "link/visca_link.h"

#include <span>
#include <thread>

namespace pelmar::link {
namespace {

constexpr std::string_view kNoResponse = "No VISCA response message";

}  // namespace

void ViscaLink::WriteAndWait(std::size_t length) {
  // The count written is not checked: a short write shows up as a missing or
  // undefined reply, which the operator is told about.
  port_.Write(transmit_.data(), length);
  std::this_thread::sleep_for(replyWait_);
}

std::size_t ViscaLink::ReadReply() {
  const std::size_t received = port_.Read(receive_.data(), receive_.size());
  if (received == 0) {
    messages_.ShowMessage(kNoResponse, model::kErrorCaption, model::MessageIcon::Error);
  }
  return received;
}

void ViscaLink::SendCommand(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSlotCount) return;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::int32_t position = slotIndex < model::kSliderSlots
                                    ? table_.sliderPositions[static_cast<std::size_t>(slotIndex)]
                                    : 0;
  port_.PurgeInput();
  WriteAndWait(BuildCommandMessage(slot, position, settings_.cameraAddress, transmit_));
  if (!settings_.replySupport) return;
  const std::size_t received = ReadReply();
  if (received == 0) return;
  ParseReply(std::span(receive_.data(), received), ReplyMode::Command, settings_.cameraAddress,
             messages_);
}

std::uint16_t ViscaLink::InquireValue(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= model::kSliderSlots) return 0;
  const model::CommandSlot& slot = table_.slots[static_cast<std::size_t>(slotIndex)];
  const std::size_t length = BuildInquiryMessage(slot, settings_.cameraAddress, transmit_);
  if (length == 0) return 0;
  WriteAndWait(length);
  const std::size_t received = ReadReply();
  if (received == 0) return 0;
  return ParseReply(std::span(receive_.data(), received), ReplyMode::Inquiry,
                    settings_.cameraAddress, messages_);
}

}  // namespace pelmar::link
