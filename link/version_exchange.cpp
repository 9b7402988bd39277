// The version inquiry of a search for the camera: asked of any address,
// whatever the panel's, and ended as soon as the reply is whole.
#include "link/visca_link.h"

namespace pelmar::link {

VersionResult ViscaLink::InquireVersion(int cameraAddress,
                                        std::optional<std::chrono::milliseconds> wait) {
  // A bare datagram camera behind a name of several addresses hears only the
  // address each message goes to; one left unanswered hands the next message
  // to the next address, so each is asked in turn until one answers.
  const protocol::Message inquiry = protocol::VersionInquiryMessage(cameraAddress, wait);
  VersionResult result = Exchange(inquiry).version;
  for (std::size_t asked = 1; !result.cameraAnswered() && asked < port_->PeersToTry(); ++asked) {
    result = Exchange(inquiry).version;
  }
  return result;
}

VersionResult ViscaLink::ExchangeVersion(const protocol::Message& message) {
  using Clock = ExchangeRecord::Clock;
  const std::int32_t cameraAddress = message.cameraAddress;
  const std::chrono::milliseconds wait = message.wait.value_or(replyWait_);
  WriteRecorded(message);
  // The write returns once the message has left the line.
  const Clock::time_point sent = Clock::now();
  const Clock::time_point deadline = sent + wait;

  std::size_t received = 0;
  protocol::VersionReply reply;
  while (received < receive_.size()) {
    received = Reading(received, [&] { return ReadMore(received); });
    reply = protocol::ReadVersionReply({receive_.data(), received}, cameraAddress);
    if (reply.status != protocol::VersionReply::Status::Incomplete) break;
    if (Clock::now() >= deadline) break;
    Reading(received, [&] { return port_->WaitForInput(deadline); });
  }
  const Clock::time_point readAt = Clock::now();

  // Passed over in front of the reply, as a camera just powered up sends one.
  networkChangesSeen_ += reply.offset / protocol::kNetworkChangeLength;
  VersionResult result;
  result.status = reply.status;
  result.version = reply.version;
  result.bytes = {receive_.data(), received};
  result.replyTime = std::chrono::duration_cast<std::chrono::milliseconds>(readAt - sent);
  if (ExchangeRecord* record = AppendRecord(Direction::Received, readAt)) {
    record->outcome = ToRecordOutcome(reply.status, received);
    record->value = reply.version.model;
    record->SetBytes(result.bytes);
  }
  return result;
}

}  // namespace pelmar::link
