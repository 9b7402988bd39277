#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/camera_logic.h"

namespace pelmar::sim {

// A daisy chain of cameras behind one line, as the controller sees it: the
// Address Set numbers them 1 to N in cabling order, and only then does each
// answer its own address, with its own header and its own values. At
// power-up only the first camera answers (as address 1), as real chains do
// before anyone has set their addresses. It knows no transport.
class CameraChain {
 public:
  explicit CameraChain(int cameras);

  int cameras() const { return static_cast<int>(cameras_.size()); }
  bool addressed() const { return addressed_; }
  // The camera at `address` (1 to cameras()).
  CameraLogic& camera(int address) { return cameras_[static_cast<std::size_t>(address - 1)]; }

  // Takes in one message and gives the writes of the chain's answer: a
  // broadcast comes back once every camera has passed it on (each takes in
  // the whole message first, `byteTime` a byte; zero off a paced line), a
  // message to a camera that answers is answered by it in `behaviour`'s
  // style, anything else gets nothing.
  std::vector<AnswerWrite> Take(const Bytes& message, const Behaviour& behaviour,
                                std::chrono::nanoseconds byteTime);
  // The camera that says the chain has changed: the last one, once numbered.
  int NetworkChangeAddress() const { return addressed_ ? cameras() : 1; }

 private:
  std::vector<AnswerWrite> AnswerBroadcast(const Bytes& message, const Behaviour& behaviour,
                                           std::chrono::nanoseconds byteTime);
  bool Answers(int address) const;

  std::vector<CameraLogic> cameras_;
  bool addressed_ = false;
};

}  // namespace pelmar::sim
