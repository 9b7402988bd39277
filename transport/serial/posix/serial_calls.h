#pragma once

#include <cstdint>

#include "transport/serial/posix/line_speed.h"

namespace pelmar::transport {

// The one call of a serial port that a test stands in for: a driver that
// runs the line at a rate of its own, whatever it was asked, which a
// pseudo-terminal never does.
struct SerialCalls {
  int (*getOutputSpeed)(int fd, std::uint32_t& bitsPerSecond) = &GetOutputSpeed;
};

}  // namespace pelmar::transport
