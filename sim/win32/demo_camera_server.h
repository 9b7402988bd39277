#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "sim/camera_logic.h"

namespace pelmar::sim {

// The demo's camera on Windows, where there is no pseudo-terminal: VISCA over
// IP on a free UDP port of 127.0.0.1, served from a thread of its own with
// the same reply logic as the Linux virtual camera. The window opens
// portText() like any network camera.
class DemoCameraServer {
 public:
  // `seed` gives the camera its state before it starts serving.
  explicit DemoCameraServer(const std::function<void(CameraLogic&)>& seed, int address = 1);
  ~DemoCameraServer();
  DemoCameraServer(const DemoCameraServer&) = delete;
  DemoCameraServer& operator=(const DemoCameraServer&) = delete;

  // "udp:127.0.0.1:PORT"
  const std::string& portText() const { return portText_; }

 private:
  void Serve();

  CameraLogic logic_;
  std::uintptr_t socket_;
  std::string portText_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace pelmar::sim
