/*
 * Routes a port choice to the platform's serial line or to a network port.
 */
#include <memory>

#include "transport/network/network_port.h"
#include "transport/port_choice.h"

namespace pelmar::transport {

void OpenPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder) {
  if (choice.kind != PortChoice::Kind::Network) {
    OpenSerialPort(choice, baudRate, holder);
    return;
  }
  auto port = std::make_unique<NetworkPort>();
  // Taken before the move below, which leaves `port` null.
  NetworkPort& network = *port;
  holder.Hold(std::move(port));
  network.Open(choice.network);
}

}  // namespace pelmar::transport
