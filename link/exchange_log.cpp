/*
 * Keeps recent link traffic in a fixed ring and maps reply verdicts to the outcomes its records
 * carry. Append picks a slot, stamps it with the current port and exchange number, and returns it
 * to be filled in place, so NotePortOpened and NextExchange must run first for a record to carry
 * their values. Clear leaves total_ alone, so a view can resume from its own count.
 */
#include "link/exchange_log.h"

#include <algorithm>

namespace pelmar::link {

void CopyCut(std::string_view text, std::array<char, 64>& target) {
  // One place is kept for the terminator: a text of 70 characters keeps its first 63.
  const std::size_t n = std::min(text.size(), target.size() - 1);
  std::copy_n(text.data(), n, target.data());
  target[n] = '\0';
}

void ExchangeRecord::SetBytes(std::span<const std::uint8_t> source) {
  const std::size_t n = std::min(source.size(), bytes.size());
  std::copy_n(source.data(), n, bytes.data());
  length = static_cast<std::uint8_t>(n);
}

void ExchangeLog::NotePortOpened(std::string_view name,
                                 ExchangeRecord::Clock::time_point openedAt) {
  // A new string is made rather than the old one changed, so records already held keep the name
  // they were made under.
  port_ = std::make_shared<const std::string>(name);
  openedAt_ = openedAt;
}

ExchangeRecord* ExchangeLog::Append(ExchangeRecord::Clock::time_point at) {
  if (!enabled_) return nullptr;
  std::size_t index;
  if (count_ < kCapacity) {
    index = (first_ + count_) % kCapacity;
    ++count_;
  } else {
    // With first_ at 5, slot 5 is overwritten and first_ becomes 6; at(2047) then gives (6 + 2047)
    // % 2048 = 5, the newest.
    index = first_;
    first_ = (first_ + 1) % kCapacity;
    ++dropped_;
  }
  ++total_;
  ExchangeRecord& record = (*ring_)[index];
  // The wall clock may step; the record's own moment comes from the steady one.
  record.wallTime = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        ExchangeRecord::Clock::now() - at);
  record.sincePortOpened = at - openedAt_;
  // The slot may hold an old record, so its leftovers are reset. Direction, kind, cameraAddress
  // and slotName are not, and are the caller's to set.
  record.sinceWrite = {};
  record.port = port_;
  record.exchange = exchanges_;
  record.outcome = RecordOutcome::Sent;
  record.portError = 0;
  record.portErrorSource = transport::ErrorSource::System;
  record.dropReason = protocol::DropReason::None;
  record.sender[0] = '\0';
  record.expectedSequence = 0;
  record.shareDrop = protocol::ShareDrop::None;
  record.wait = {};
  record.lineSpeed = 0;
  record.note.reset();
  record.controlEvent = protocol::ControlEvent::ResetSent;
  record.slot = -1;
  record.value = 0;
  record.end = protocol::ReplyEnd::None;
  record.beforeExchange = false;
  record.length = 0;
  return &record;
}

const ExchangeRecord& ExchangeLog::at(std::size_t i) const {
  return (*ring_)[(first_ + i) % kCapacity];
}

void ExchangeLog::Clear() {
  first_ = 0;
  count_ = 0;
  // Keeps VisitNewerThan from reporting cleared records as lost.
  clearedAt_ = total_;
}

RecordOutcome ToRecordOutcome(protocol::ReplyOutcome outcome) {
  switch (outcome) {
    case protocol::ReplyOutcome::Passed:
      return RecordOutcome::Passed;
    case protocol::ReplyOutcome::Value:
      return RecordOutcome::Value;
    case protocol::ReplyOutcome::ErrorReply:
      return RecordOutcome::ErrorReply;
    case protocol::ReplyOutcome::ForeignHeader:
      return RecordOutcome::ForeignHeader;
    case protocol::ReplyOutcome::Unrecognised:
      break;
  }
  return RecordOutcome::Unrecognised;
}

RecordOutcome ToRecordOutcome(protocol::VersionReply::Status status, std::size_t received) {
  switch (status) {
    case protocol::VersionReply::Status::Answered:
      return RecordOutcome::Value;
    case protocol::VersionReply::Status::Refused:
      return RecordOutcome::ErrorReply;
    case protocol::VersionReply::Status::Unreadable:
      return RecordOutcome::Unrecognised;
    case protocol::VersionReply::Status::Other:
      return RecordOutcome::ForeignHeader;
    case protocol::VersionReply::Status::Incomplete:
      break;
  }
  return received == 0 ? RecordOutcome::NoResponse : RecordOutcome::Unrecognised;
}

}  // namespace pelmar::link
