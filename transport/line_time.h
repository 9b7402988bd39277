#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelmar::transport {

// A line carries a start bit, 8 data bits and a stop bit per byte.
inline constexpr std::uint64_t kBitsPerByte = 10;

// How long `byteCount` bytes take to leave a line at `bitsPerSecond`;
// nothing while no rate is set.
constexpr std::chrono::nanoseconds LineTime(std::size_t byteCount, std::uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return {};
  return std::chrono::nanoseconds(kBitsPerByte * byteCount * 1'000'000'000ULL / bitsPerSecond);
}

}  // namespace pelmar::transport
