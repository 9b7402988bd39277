#pragma once

#include <cstdint>
#include <span>

namespace pelmar::link {

// Someone else who takes turns on the link's line: a share server whose
// controllers' commands may still be running on the camera. The link asks it
// to step aside before each of the panel's own exchanges, and hands it what
// the exchange reads that is its own, so that a controller's late completion
// is neither purged nor read as the panel's reply.
class LineTurns {
 public:
  // Before the panel's exchange purges the line: the turn under way is
  // ended (its answer read, or its fixed wait over) and what has arrived is
  // handed to whoever it belongs to. Raises nothing: a port that fails here
  // fails again at the exchange, which reports it.
  virtual void YieldToPanel() = 0;
  // A whole message the panel's exchange read: true when it is another's
  // (a completion in a socket a controller's acknowledge named), which now
  // has it and the exchange leaves out.
  virtual bool TakeTheirs(std::span<const std::uint8_t> message) = 0;

 protected:
  ~LineTurns() = default;
};

}  // namespace pelmar::link
