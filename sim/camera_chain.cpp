#include "sim/camera_chain.h"

#include <optional>

#include "protocol/broadcast.h"

namespace pelmar::sim {

CameraChain::CameraChain(int cameras) {
  cameras_.reserve(static_cast<std::size_t>(cameras));
  for (int address = 1; address <= cameras; ++address) cameras_.emplace_back(address);
}

bool CameraChain::Answers(int address) const {
  if (!addressed_) return address == 1;
  return address >= 1 && address <= cameras();
}

std::vector<AnswerWrite> CameraChain::AnswerBroadcast(const Bytes& message,
                                                      const Behaviour& behaviour,
                                                      std::chrono::nanoseconds byteTime) {
  Bytes answer = message;  // the IF_Clear comes back as it went
  if (protocol::BroadcastOf(message) == protocol::Broadcast::AddressSet) {
    // Each camera takes the number it receives as its address and passes on
    // one more; the controller gets back the number after the last camera.
    addressed_ = true;
    answer[2] = static_cast<std::uint8_t>(message[2] + cameras());
  }
  // The first camera has the message once it has crossed the line; the
  // others each take it in whole before passing it on, and the last one's
  // sending back is the line's own pace.
  const auto hops = byteTime * static_cast<std::int64_t>(message.size() * (cameras_.size() - 1));
  return BroadcastAnswerInStyle(answer, std::chrono::ceil<std::chrono::milliseconds>(hops),
                                behaviour);
}

std::vector<AnswerWrite> CameraChain::Take(const Bytes& message, const Behaviour& behaviour,
                                           std::chrono::nanoseconds byteTime) {
  if (protocol::BroadcastOf(message)) return AnswerBroadcast(message, behaviour, byteTime);
  if (message.empty() || (message[0] & 0xF8) != 0x80) return {};
  const int address = message[0] & 0x07;
  if (!Answers(address)) return {};
  return camera(address).Take(message, behaviour);
}

}  // namespace pelmar::sim
