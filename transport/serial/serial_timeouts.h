#pragma once

#include <cstdint>

namespace pelmar::transport {

inline constexpr std::uint32_t kMaxTimeout = 0xFFFFFFFF;

// Read and write time-outs in milliseconds. With an interval of kMaxTimeout and
// both read totals 0, a read returns at once with whatever has arrived.
struct SerialTimeouts {
  std::uint32_t readIntervalTimeout = 0;
  std::uint32_t readTotalTimeoutMultiplier = 0;
  std::uint32_t readTotalTimeoutConstant = 0;
  std::uint32_t writeTotalTimeoutMultiplier = 0;
  std::uint32_t writeTotalTimeoutConstant = 0;
};

}  // namespace pelmar::transport
