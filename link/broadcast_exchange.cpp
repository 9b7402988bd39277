// The broadcast exchange, kept apart from the command and inquiry exchanges:
// it waits for its reply as long as a chain may take to pass it round, and
// ends as soon as the reply is whole.
#include <chrono>
#include <thread>

#include "link/visca_link.h"

namespace pelmar::link {
namespace {

// How often the port is looked at while a broadcast is on its way round: a
// byte takes 8 ms at 1200 baud and 1 ms at 9600.
constexpr std::chrono::milliseconds kBroadcastPoll{2};
// Network Changes alone and an Address Set no camera took are both no
// camera's answer to the broadcast, as silence is.
RecordOutcome RecordOutcomeOf(BroadcastResult::Outcome outcome) {
  switch (outcome) {
    case BroadcastResult::Outcome::Answered:
      return RecordOutcome::Passed;
    case BroadcastResult::Outcome::NoneAddressed:
    case BroadcastResult::Outcome::NetworkChange:
    case BroadcastResult::Outcome::NoAnswer:
      return RecordOutcome::NoResponse;
    case BroadcastResult::Outcome::NotTheReply:
      break;
  }
  return RecordOutcome::Unrecognised;
}

BroadcastResult::Outcome OutcomeAtTheEnd(const protocol::BroadcastReply& reply,
                                         std::size_t received) {
  switch (reply.status) {
    case protocol::BroadcastReplyStatus::Answered:
      return BroadcastResult::Outcome::Answered;
    case protocol::BroadcastReplyStatus::NoneAddressed:
      return BroadcastResult::Outcome::NoneAddressed;
    case protocol::BroadcastReplyStatus::Incomplete:
      if (received == 0) return BroadcastResult::Outcome::NoAnswer;
      // Network Changes and nothing after them: the reply never followed.
      if (reply.offset == received) return BroadcastResult::Outcome::NetworkChange;
      break;  // a reply cut short at the end of the wait is not a reply either
    case protocol::BroadcastReplyStatus::NotTheReply:
      break;
  }
  return BroadcastResult::Outcome::NotTheReply;
}

}  // namespace

BroadcastResult ViscaLink::SendBroadcast(protocol::Broadcast which) {
  return Exchange(protocol::BroadcastMessage(which)).broadcast;
}

BroadcastResult ViscaLink::SendBroadcast(protocol::Broadcast which,
                                         std::chrono::milliseconds wait) {
  return Exchange(protocol::BroadcastMessage(which, wait)).broadcast;
}

BroadcastResult ViscaLink::ExchangeRoundTrip(const protocol::Message& message) {
  using Clock = std::chrono::steady_clock;
  const protocol::Broadcast which = protocol::TraitsOf(message.kind).broadcast;
  const std::chrono::milliseconds wait = message.wait.value_or(broadcastWait_);
  WriteRecorded(message);
  // The write returns once the message has left the line.
  const Clock::time_point deadline = Clock::now() + wait;

  std::size_t received = 0;
  protocol::BroadcastReply reply;
  for (;;) {
    received = Reading(received, [&] { return ReadMore(received); });
    reply = protocol::WalkBroadcastReply({receive_.data(), received}, which);
    if (reply.status == protocol::BroadcastReplyStatus::Answered ||
        reply.status == protocol::BroadcastReplyStatus::NoneAddressed) {
      break;
    }
    // Something else came back: once its message is whole, there is nothing
    // more to wait for.
    if (reply.status == protocol::BroadcastReplyStatus::NotTheReply &&
        receive_[received - 1] == protocol::kTerminator)
      break;
    if (received == receive_.size() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kBroadcastPoll);
  }
  const ExchangeRecord::Clock::time_point readAt = ExchangeRecord::Clock::now();

  // Those in front of the reply, and those that came alone.
  networkChangesSeen_ += reply.networkChanges;
  BroadcastResult result;
  result.bytes = {receive_.data(), received};
  result.outcome = OutcomeAtTheEnd(reply, received);
  result.cameras = reply.cameras;
  if (ExchangeRecord* record = AppendRecord(Direction::Received, readAt)) {
    record->outcome = RecordOutcomeOf(result.outcome);
    record->value = static_cast<std::uint16_t>(result.cameras);
    record->wait = wait;
    record->SetBytes(result.bytes);
  }
  return result;
}

}  // namespace pelmar::link
