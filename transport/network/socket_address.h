#pragma once

#include <array>
#include <cstdint>

namespace pelmar::transport {

// An address a name stands for, without the system's socket types, so that
// the choice among several can be shared by every platform's sockets.
struct SocketAddress {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> ip{};  // the first 4 for IPv4
  std::uint16_t port = 0;
  std::uint32_t scopeId = 0;  // IPv6 link-local only

  bool operator==(const SocketAddress&) const = default;
};

}  // namespace pelmar::transport
