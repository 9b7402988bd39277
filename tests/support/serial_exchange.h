#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/visca_message.h"
#include "transport/camera_port.h"

namespace pelmar::testing {

// Writes `message` on an open port (a line or the network) and gives what
// came back up to the first terminator, or all that came within `wait` when
// none did.
inline std::vector<std::uint8_t> ExchangeOnPort(transport::CameraPort& port,
                                                const std::vector<std::uint8_t>& message,
                                                std::chrono::milliseconds wait) {
  port.PurgeInput();
  port.Write(message.data(), message.size());
  std::vector<std::uint8_t> reply;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::uint8_t buffer[64];
  while ((reply.empty() || reply.back() != protocol::kTerminator) && port.WaitForInput(deadline)) {
    const std::size_t n = port.Read(buffer, sizeof buffer);
    reply.insert(reply.end(), buffer, buffer + n);
  }
  return reply;
}

}  // namespace pelmar::testing
