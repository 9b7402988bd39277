#pragma once

#include <string>
#include <vector>

#include "transport/posix/port_map.h"

namespace pelmar::link {

// What the system says about a port, so that an operator can tell which
// number an adapter got.
struct PortDescription {
  int number = 0;
  std::string device;       // the device node
  std::string description;  // a USB adapter's maker and product, else the driver's name
  std::string byIdName;     // the /dev/serial/by-id link to the device, empty when none
};

// Reads sysfs and /dev/serial/by-id for a port; nothing is opened.
PortDescription DescribePort(int portNumber, const PortProbeRoots& roots = {});

// The description of every present port, by ascending number.
std::vector<PortDescription> DescribePresentPorts(const PortProbeRoots& roots = {});

}  // namespace pelmar::link
