#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "protocol/drop_reason.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "model/command_slot.h"

namespace pelmar::link {

enum class Direction : std::uint8_t { Sent, Received };
// Control: what a network port sends and hears on its own at "Open".
enum class MessageKind : std::uint8_t { Command, Inquiry, Control };

// What became of the bytes a record holds. Sent records carry Sent.
enum class RecordOutcome : std::uint8_t {
  Sent,
  Passed,         // acknowledges and completions only
  Value,          // an inquiry's value was taken
  ErrorReply,     // the camera refused the command
  ForeignHeader,  // another address answered, or noise
  Unrecognised,   // bytes the walk stopped at without a word to the operator
  NoResponse,     // nothing within the wait
  Dropped,        // a datagram the port would not hand on (see dropReason)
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
  std::int8_t slot = -1;  // 0..19 rows, 20..29 buttons
  std::uint8_t cameraAddress = 0;
  std::uint16_t value = 0;  // the value sent, or the inquiry's value read
  model::SlotText slotName{};
  std::array<char, 64> port{};  // cut to fit
  // For a dropped datagram: why, who sent it, and the sequence number the
  // exchange was waiting for.
  DropReason dropReason = DropReason::None;
  std::array<char, 64> sender{};
  std::uint32_t expectedSequence = 0;
  // For a Control record: which step, and its address in `sender`. A chosen
  // camera's record keeps in `value` how many addresses the name gave.
  ControlEvent controlEvent = ControlEvent::ResetSent;
  std::uint8_t length = 0;
  MessageBuffer bytes{};

  std::span<const std::uint8_t> data() const { return {bytes.data(), length}; }
  // Keeps what fits of `source` (a read never gives more than the buffer).
  void SetBytes(std::span<const std::uint8_t> source);
  std::string_view portName() const { return {port.data()}; }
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
  // from now.
  void NotePortOpened(std::string_view name);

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
    const std::uint64_t oldest = total_ - count_;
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
  std::uint64_t exchanges_ = 0;
  bool enabled_ = true;
  std::array<char, 64> port_{};
  ExchangeRecord::Clock::time_point openedAt_{};
};

RecordOutcome ToRecordOutcome(ReplyOutcome outcome);

}  // namespace pelmar::link
