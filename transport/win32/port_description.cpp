// The "ports" listing on Windows. The description header is still the Linux
// one, whose probe roots mean nothing here and are passed over; Windows says
// nothing more of a port than that it is there.
#include "transport/posix/port_description.h"
#include "transport/win32/port_map.h"

namespace pelmar::link {

PortDescription DescribePort(int portNumber, const PortProbeRoots&) {
  PortDescription port;
  port.number = portNumber;
  port.device = "COM" + std::to_string(portNumber);
  return port;
}

std::vector<PortDescription> DescribePresentPorts(const PortProbeRoots& roots) {
  std::vector<PortDescription> ports;
  for (int n : ListPresentPorts(SystemCommConfigQuery)) ports.push_back(DescribePort(n, roots));
  return ports;
}

}  // namespace pelmar::link
