// The "ports" listing on Windows: the system says nothing more of a port
// than that it is there.
#include "transport/port_description.h"

#include "transport/serial/win32/port_map.h"

namespace pelmar::transport {

std::vector<PortDescription> DescribePresentPorts() {
  std::vector<PortDescription> ports;
  for (int n : ListPresentPorts(SystemCommConfigQuery)) {
    PortDescription port;
    port.number = n;
    port.device = "COM" + std::to_string(n);
    ports.push_back(port);
  }
  return ports;
}

}  // namespace pelmar::transport
