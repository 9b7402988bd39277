#pragma once

#include <cstdint>
#include <span>

namespace pelmar::sim {

// What a camera makes of one datagram of VISCA over IP.
struct CameraDatagram {
  enum class Kind : std::uint8_t {
    Malformed,      // no envelope, or one whose length does not match: dropped
    SequenceReset,  // the controller's reset: answered with the control reply
    Visca,          // a command or an inquiry: `payload` is the message
    Other,          // a well-formed envelope of another kind: dropped
  };
  Kind kind = Kind::Malformed;
  std::uint32_t sequence = 0;  // the envelope's number, for the reply's
  std::span<const std::uint8_t> payload;
};

CameraDatagram ReadCameraDatagram(std::span<const std::uint8_t> datagram);

// The control reply's payload to a sequence reset.
inline constexpr std::uint8_t kResetDone = 0x01;

}  // namespace pelmar::sim
