#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "model/command_slot.h"
#include "protocol/camera_version.h"
#include "protocol/drop_reason.h"
#include "protocol/message.h"
#include "protocol/reply_arrival.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

enum class Direction : std::uint8_t { Sent, Received };
// What a message written was (protocol/message.h says each kind's answer and
// naming); a record of a reply keeps its message's kind.
using MessageKind = protocol::MessageKind;

// What became of the bytes a record holds. A message written carries Sent,
// or WriteFailed when the port raised while writing it.
enum class RecordOutcome : std::uint8_t {
  Sent,
  WriteFailed,    // the port raised (see portError); the bytes may not have left
  ReadFailed,     // the port raised while the reply was read (see portError)
  Passed,         // acknowledges and completions only
  Value,          // an inquiry's value was taken
  ErrorReply,     // the camera refused the command
  ForeignHeader,  // another address answered, or noise
  Unrecognised,   // bytes the walk stopped at without a word to the operator
  NoResponse,     // nothing within the wait; for a broadcast, no camera's answer to it
  Unchecked,      // read with reply support off, to see the command completed; not judged
  Dropped,        // a datagram the port would not hand on (see dropReason)
  // Taken out of a reply read as it arrived, as answering nothing this
  // exchange asked:
  NetworkChange,  // a camera of the chain says the chain changed
  Late,           // a completion or error for an earlier message
  // What became of the port itself (Control records):
  Gone,      // its device went away (see portError); the port was closed
  Reopened,  // its device came back and the port was opened again, or a
             // network camera's ended connection was made again
  Noted,     // an operator's step that sent nothing (see note)
};

// One message written or one reply read, self-contained so that a record
// still reads right after the command file or the port has changed.
struct ExchangeRecord {
  using Clock = std::chrono::steady_clock;

  std::uint64_t exchange = 0;  // counts exchanges since the program started
  std::chrono::system_clock::time_point wallTime{};
  std::chrono::nanoseconds sincePortOpened{};
  // For a reply: from the moment the message was handed to the port.
  std::chrono::nanoseconds sinceWrite{};
  Direction direction = Direction::Sent;
  MessageKind kind = MessageKind::Command;
  RecordOutcome outcome = RecordOutcome::Sent;
  std::int8_t slot = -1;  // 0..19 rows, 20..29 buttons; -1 for a broadcast
  std::uint8_t cameraAddress = 0;
  // The value sent, the inquiry's value read, or the cameras an Address Set
  // counted.
  std::uint16_t value = 0;
  // For a reply read as it arrived (fast replies): what ended its exchange.
  protocol::ReplyEnd end = protocol::ReplyEnd::None;
  // For a Network Change: it had arrived before its exchange began and was
  // found in what the exchange's purge then discarded, so nothing of that
  // exchange had been written yet.
  bool beforeExchange = false;
  model::SlotText slotName{};
  // The port's whole name, shared by every record made while it was open: a
  // record copies a reference, never the text.
  std::shared_ptr<const std::string> port;
  // For WriteFailed, ReadFailed and Gone: the error the port raised; for a
  // message the system took before the line failed, that failure.
  std::uint32_t portError = 0;
  transport::ErrorSource portErrorSource = transport::ErrorSource::System;
  // For a dropped datagram: why, who sent it, and the sequence number the
  // exchange was waiting for.
  protocol::DropReason dropReason = protocol::DropReason::None;
  std::array<char, 64> sender{};
  std::uint32_t expectedSequence = 0;
  // For a controller's message the share server dropped: why.
  protocol::ShareDrop shareDrop = protocol::ShareDrop::None;
  // For a Control record: which step, and its address (or the port's name,
  // cut to fit) in `sender`; a port's loss and return are named by `port`,
  // whole. A chosen camera's record keeps in `value` how many addresses the
  // name gave.
  protocol::ControlEvent controlEvent = protocol::ControlEvent::ResetSent;
  // For a port opened again: the line speed it was opened at.
  std::uint32_t lineSpeed = 0;
  // For an operator's note: its words, made once per note (never per message).
  std::shared_ptr<const std::string> note;
  // For a broadcast's reply: how long the exchange waited for it.
  std::chrono::milliseconds wait{};
  std::uint8_t length = 0;
  protocol::MessageBuffer bytes{};

  std::span<const std::uint8_t> data() const { return {bytes.data(), length}; }
  // Keeps what fits of `source` (a read never gives more than the buffer).
  void SetBytes(std::span<const std::uint8_t> source);
  std::string_view portName() const { return port ? std::string_view(*port) : std::string_view(); }
  std::string_view senderName() const { return {sender.data()}; }
};

// Copies `text` into a record's fixed text, cut to fit and terminated.
void CopyCut(std::string_view text, std::array<char, 64>& target);

// The latest records in a ring of fixed size: recording allocates nothing,
// and when the ring is full the oldest record makes room and is counted.
class ExchangeLog {
 public:
  // About a thousand exchanges of a message and its reply.
  static constexpr std::size_t kCapacity = 2048;

  ExchangeLog() : ring_(std::make_unique<std::array<ExchangeRecord, kCapacity>>()) {}

  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Called as a port is opened: later records carry its name and count time
  // from `openedAt`: now, or for a port opened again after its device came
  // back, the moment it was first opened, so that its records' times go on
  // from there. The name is copied here, once per port opened.
  void NotePortOpened(std::string_view name,
                      ExchangeRecord::Clock::time_point openedAt = ExchangeRecord::Clock::now());
  // Where the time of the records now appended counts from.
  ExchangeRecord::Clock::time_point portOpenedAt() const { return openedAt_; }

  // The record to fill next, stamped with `at`; nullptr while recording is off.
  ExchangeRecord* Append(ExchangeRecord::Clock::time_point at);

  std::size_t size() const { return count_; }
  // The i-th record held, 0 the oldest.
  const ExchangeRecord& at(std::size_t i) const;
  // Records ever appended, and those pushed out of the ring.
  std::uint64_t total() const { return total_; }
  std::uint64_t dropped() const { return dropped_; }

  // Hands `visit` each record still held that came after the first `seen`
  // ever appended, oldest first, and counts them into `seen`: how a view
  // catches up with what it has not shown yet.
  template <typename Visit>
  void VisitNewerThan(std::uint64_t& seen, Visit&& visit) const {
    VisitNewerThan(seen, visit, [](std::uint64_t) {});
  }
  // The same, and `lost` is told, at their place, how many of those records
  // the ring pushed out before they could be visited (records cleared away
  // are not lost).
  template <typename Visit, typename Lost>
  void VisitNewerThan(std::uint64_t& seen, Visit&& visit, Lost&& lost) const {
    const std::uint64_t oldest = total_ - count_;
    const std::uint64_t from = seen > clearedAt_ ? seen : clearedAt_;
    if (from < oldest) lost(oldest - from);
    for (std::uint64_t n = seen > oldest ? seen : oldest; n < total_; ++n) {
      visit(at(static_cast<std::size_t>(n - oldest)));
    }
    seen = total_;
  }

  // Forgets what is held; the count of records appended goes on.
  void Clear();

  std::uint64_t NextExchange() { return ++exchanges_; }

 private:
  std::unique_ptr<std::array<ExchangeRecord, kCapacity>> ring_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t clearedAt_ = 0;  // records appended before the last Clear
  std::uint64_t exchanges_ = 0;
  bool enabled_ = true;
  std::shared_ptr<const std::string> port_;
  ExchangeRecord::Clock::time_point openedAt_{};
};

RecordOutcome ToRecordOutcome(protocol::ReplyOutcome outcome);
// What a version inquiry's `received` bytes came to, in the record's terms.
RecordOutcome ToRecordOutcome(protocol::VersionReply::Status status, std::size_t received);

}  // namespace pelmar::link
