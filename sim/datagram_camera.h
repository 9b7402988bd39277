#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sim/camera_logic.h"
#include "transport/network/socket_calls.h"

namespace pelmar::sim {

// A camera answering VISCA over IP on a free UDP port of 127.0.0.1, served
// from a thread of its own over the same socket calls as the network port,
// so that it runs alike on every system: the demo's network camera. Each
// reply message goes in a datagram of its own, as cameras send them.
class DatagramCamera {
 public:
  // `seed` gives the camera its state before it serves. Raises
  // std::exception with the reason when no socket can listen.
  explicit DatagramCamera(const std::function<void(CameraLogic&)>& seed, int address = 1);
  ~DatagramCamera();
  DatagramCamera(const DatagramCamera&) = delete;
  DatagramCamera& operator=(const DatagramCamera&) = delete;

  // "udp:127.0.0.1:PORT"
  const std::string& portText() const { return portText_; }

 private:
  void Serve();
  void Answer(std::span<const std::uint8_t> datagram, const transport::SocketAddress& from);

  CameraLogic logic_;
  transport::Socket socket_;
  transport::SocketAddress self_{};  // where socket_ listens, for the datagram that stops it
  std::string portText_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace pelmar::sim
