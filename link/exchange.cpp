// The one road of every message: whatever its kind, it is written and
// recorded here, and its answer is read as its answer form says. A new kind
// of message needs a builder in protocol/ and nothing here.
#include <algorithm>
#include <span>
#include <string_view>
#include <thread>

#include "link/visca_link.h"

namespace pelmar::link {
namespace {

constexpr std::string_view kNoResponse = "No VISCA response message";

}  // namespace

ExchangeResult ViscaLink::Exchange(const protocol::Message& message) {
  PurgeNoticingNetworkChanges();
  return ExchangeWithoutPurge(message);
}

ExchangeResult ViscaLink::ExchangeWithoutPurge(const protocol::Message& message) {
  ExchangeResult result;
  switch (message.answer()) {
    case protocol::AnswerForm::Completion:
    case protocol::AnswerForm::Value:
      result.walk = ExchangeReply(message);
      break;
    case protocol::AnswerForm::RoundTrip:
      result.broadcast = ExchangeRoundTrip(message);
      break;
    case protocol::AnswerForm::Version:
      result.version = ExchangeVersion(message);
      break;
    case protocol::AnswerForm::None:
      // A network port's own messages are its own to send.
      break;
  }
  return result;
}

std::optional<protocol::ReplyWalk> ViscaLink::ExchangeReply(const protocol::Message& message) {
  // An inquiry is asked for its value, which is read whatever the reply
  // support; a command's reply is judged only with it.
  const bool inquiry = message.answer() == protocol::AnswerForm::Value;
  const protocol::ReplyMode mode =
      inquiry ? protocol::ReplyMode::Inquiry : protocol::ReplyMode::Command;
  const bool checked = inquiry || settings_.replySupport != 0;
  if (settings_.fastReplies) return ExchangeFast(message, mode, checked);
  WriteAndWait(message);
  if (!checked) return std::nullopt;
  return ReadReply(mode, message.cameraAddress);
}

void ViscaLink::WriteAndWait(const protocol::Message& message) {
  WriteRecorded(message);
  // Some systems' sleeps (Windows' timer tick) end a little early by the
  // steady clock; the wait is never shorter than its 100 ms.
  const auto waited = std::chrono::steady_clock::now() + replyWait_;
  while (std::chrono::steady_clock::now() < waited) std::this_thread::sleep_until(waited);
}

void ViscaLink::WriteRecorded(const protocol::Message& message) {
  const std::size_t length = message.length;
  std::copy_n(message.bytes.begin(), length, transmit_.begin());
  log_.NextExchange();
  currentKind_ = message.kind;
  currentSlot_ = message.slot;
  addressAsked_.reset();
  if (message.answer() != protocol::AnswerForm::RoundTrip) addressAsked_ = message.cameraAddress;
  writtenAt_ = ExchangeRecord::Clock::now();
  ExchangeRecord* record = AppendRecord(Direction::Sent, writtenAt_);
  if (record) {
    record->value = message.value;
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

std::optional<protocol::ReplyWalk> ViscaLink::ReadReply(protocol::ReplyMode mode,
                                                        std::int32_t cameraAddress) {
  const std::size_t received = Reading(0, [&] { return ReadMore(0); });
  return JudgeReply(received, ExchangeRecord::Clock::now(), mode, cameraAddress, true,
                    protocol::ReplyEnd::None);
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
                                                         protocol::ReplyMode mode,
                                                         std::int32_t cameraAddress, bool checked,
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
    walk = protocol::WalkReply(bytes, mode, cameraAddress, messages_);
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

}  // namespace pelmar::link
