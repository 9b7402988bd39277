// The exchange with fast replies: after the write, the reply is read as it
// arrives and the exchange ends as soon as the camera has answered, never
// later than the fixed wait. The bytes then read are judged exactly as the
// fixed wait's one read would judge the same bytes.
#include <span>
#include <thread>

#include "link/visca_link.h"
#include "protocol/reply_arrival.h"

namespace pelmar::link {

std::optional<ReplyWalk> ViscaLink::ExchangeFast(std::size_t length, int slotIndex,
                                                 MessageKind kind, std::uint16_t value,
                                                 ReplyMode mode, bool checked) {
  WriteRecorded(length, slotIndex, kind, value);
  // The wait starts once the message has left, as the fixed one does.
  const ExchangeRecord::Clock::time_point deadline = ExchangeRecord::Clock::now() + replyWait_;
  ReplyEnd end = ReplyEnd::Wait;
  const std::size_t received = ReceiveUntilAnswered(mode, deadline, end);
  return JudgeReply(received, ExchangeRecord::Clock::now(), mode, checked, end);
}

std::size_t ViscaLink::ReceiveUntilAnswered(ReplyMode mode,
                                            ExchangeRecord::Clock::time_point deadline,
                                            ReplyEnd& end) {
  ReplyArrival arrival(mode, settings_.cameraAddress);
  std::size_t received = 0;
  while (received < receive_.size()) {
    if (!port_->WaitForInput(deadline)) {
      // The fixed wait's own read at its end, when nothing came before: a
      // transport that has ended raises there, as it would then.
      if (received == 0) received = port_->Read(receive_.data(), receive_.size());
      end = ReplyEnd::Wait;
      return received;
    }
    received += port_->Read(receive_.data() + received, receive_.size() - received);
    const ReplyEnd reached = arrival.Follow(std::span(receive_.data(), received));
    if (reached != ReplyEnd::None) {
      end = reached;
      return received;
    }
  }
  // A full buffer without an answer: nothing more can be read, and the
  // exchange keeps the wait, as the camera is still sending.
  while (ExchangeRecord::Clock::now() < deadline) std::this_thread::sleep_until(deadline);
  end = ReplyEnd::Wait;
  return received;
}

}  // namespace pelmar::link
