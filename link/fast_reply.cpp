// The exchange with fast replies: after the write, the reply is read as it
// arrives and the exchange ends as soon as the camera has answered, never
// later than the fixed wait. Messages that answer nothing this exchange asked
// are recorded and taken out as they come; the bytes then kept are judged
// exactly as the fixed wait's one read would judge the same bytes.
#include <algorithm>
#include <span>
#include <thread>

#include "link/visca_link.h"
#include "protocol/reply_arrival.h"

namespace pelmar::link {

std::optional<protocol::ReplyWalk> ViscaLink::ExchangeFast(const protocol::Message& message,
                                                           protocol::ReplyMode mode, bool checked) {
  WriteRecorded(message);
  // The wait starts once the message has left, as the fixed one does.
  const ExchangeRecord::Clock::time_point deadline = ExchangeRecord::Clock::now() + replyWait_;
  protocol::ReplyEnd end = protocol::ReplyEnd::Wait;
  bool passedOver = false;
  const std::size_t received = ReceiveUntilAnswered(mode, message.cameraAddress, message.valueWidth,
                                                    deadline, end, passedOver);
  return JudgeReply(received, ExchangeRecord::Clock::now(), mode, message.cameraAddress, checked,
                    end, passedOver);
}

void ViscaLink::RecordPassedOver(protocol::PassedOver what, std::span<const std::uint8_t> message,
                                 bool beforeExchange) {
  const bool networkChange = what == protocol::PassedOver::NetworkChange;
  if (networkChange) ++networkChangesSeen_;
  ExchangeRecord* record = AppendRecord(Direction::Received, ExchangeRecord::Clock::now());
  if (!record) return;
  record->outcome = networkChange ? RecordOutcome::NetworkChange : RecordOutcome::Late;
  record->SetBytes(message);
  if (beforeExchange) {
    // It belongs to the exchange about to write, whose number that write
    // takes, and to no row of the exchange before.
    record->beforeExchange = true;
    record->exchange += 1;
    record->slot = -1;
    record->slotName[0] = '\0';
    record->sinceWrite = {};
  }
}

std::size_t ViscaLink::ReceiveUntilAnswered(protocol::ReplyMode mode, std::int32_t cameraAddress,
                                            int valueWidth,
                                            ExchangeRecord::Clock::time_point deadline,
                                            protocol::ReplyEnd& end, bool& passedOver) {
  protocol::ReplyArrival arrival(mode, cameraAddress, valueWidth);
  std::size_t received = 0;
  // Takes out what answers nothing, then says whether the exchange may end.
  auto follow = [&]() {
    for (;;) {
      const protocol::ArrivalStep step = arrival.Follow(std::span(receive_.data(), received));
      if (step.passedOver == protocol::PassedOver::None) return step.end;
      RecordPassedOver(step.passedOver, std::span(receive_.data() + step.offset, step.length));
      const auto from = receive_.begin() + static_cast<std::ptrdiff_t>(step.offset);
      std::copy(from + static_cast<std::ptrdiff_t>(step.length),
                receive_.begin() + static_cast<std::ptrdiff_t>(received), from);
      received -= step.length;
      passedOver = true;
    }
  };
  while (received < receive_.size()) {
    if (!Reading(received, [&] { return port_->WaitForInput(deadline); })) {
      // The fixed wait's own read at its end, when nothing came before: a
      // transport that has ended raises there, as it would then.
      if (received == 0) {
        received = Reading(0, [&] { return ReadMore(0); });
        follow();
      }
      end = protocol::ReplyEnd::Wait;
      return received;
    }
    received = Reading(received, [&] { return ReadMore(received); });
    const protocol::ReplyEnd reached = follow();
    if (reached != protocol::ReplyEnd::None) {
      end = reached;
      return received;
    }
  }
  // A full buffer without an answer: nothing more can be read, and the
  // exchange keeps the wait, as the camera is still sending.
  while (ExchangeRecord::Clock::now() < deadline) std::this_thread::sleep_until(deadline);
  end = protocol::ReplyEnd::Wait;
  return received;
}

}  // namespace pelmar::link
