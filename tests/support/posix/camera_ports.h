#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "link/visca_link.h"
#include "sim/posix/virtual_camera.h"
#include "transport/network/network_port.h"
#include "transport/serial/serial_port.h"

namespace pelmar::testing {

inline constexpr std::array<sim::Transport, 4> kAllTransports{
    sim::Transport::Pty, sim::Transport::Udp, sim::Transport::UdpRaw, sim::Transport::Tcp};

// For test names: "Pty", "Udp", "UdpRaw", "Tcp".
inline std::string TransportName(sim::Transport transport) {
  switch (transport) {
    case sim::Transport::Pty:
      return "Pty";
    case sim::Transport::Udp:
      return "Udp";
    case sim::Transport::UdpRaw:
      return "UdpRaw";
    case sim::Transport::Tcp:
      return "Tcp";
  }
  return "Unknown";
}

inline bool IsDatagrams(sim::Transport transport) {
  return transport == sim::Transport::Udp || transport == sim::Transport::UdpRaw;
}

// A camera at address 1 on the loopback or a pty.
inline std::unique_ptr<sim::VirtualCamera> MakeCamera(sim::Transport transport,
                                                      sim::Behaviour behaviour = {}) {
  if (transport == sim::Transport::Pty) return std::make_unique<sim::VirtualCamera>(1, behaviour);
  return std::make_unique<sim::VirtualCamera>(1, behaviour, transport);
}

// Opens the camera's port in the link as "Open" does: a pty at `speed`, or
// the network address the camera names.
inline void OpenPortOf(link::ViscaLink& link, const sim::VirtualCamera& camera, int speed = 9600) {
  if (camera.transport() == sim::Transport::Pty) {
    transport::CSerialPort& serial = link.Attach(std::make_unique<transport::CSerialPort>());
    serial.OpenDevice(camera.devicePath(), speed);
    transport::PrepareForExchanges(serial);
    return;
  }
  const std::optional<transport::NetworkAddress> address =
      transport::ParseNetworkAddress(camera.portText());
  if (!address) throw std::logic_error("not a network port: " + camera.portText());
  link.Attach(std::make_unique<transport::NetworkPort>()).Open(*address);
}

}  // namespace pelmar::testing
