#pragma once

#include "transport/camera_port.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

// What the link holds before the first "Open": a port that is never open.
// The panel asks IsOpen before every exchange; a call that gets past it
// anyway fails as a call on a closed device does.
class ClosedPort final : public CameraPort {
 public:
  bool IsOpen() const override { return false; }
  void Close() noexcept override {}
  void PurgeInput() override { ThrowPortNotOpen(); }
  std::size_t Write(const std::uint8_t*, std::size_t) override { ThrowPortNotOpen(); }
  std::size_t Read(std::uint8_t*, std::size_t) override { ThrowPortNotOpen(); }
  bool WaitForInput(std::chrono::steady_clock::time_point) override { ThrowPortNotOpen(); }
};

}  // namespace pelmar::transport
