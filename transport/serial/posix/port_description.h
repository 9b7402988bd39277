#pragma once

#include <string>
#include <vector>

#include "transport/port_description.h"
#include "transport/serial/posix/port_map.h"

namespace pelmar::transport {

// Reads sysfs and /dev/serial/by-id for a port; nothing is opened.
PortDescription DescribePort(int portNumber, const PortProbeRoots& roots = {});

// The description of every present port under `roots`, by ascending number.
std::vector<PortDescription> DescribePresentPorts(const PortProbeRoots& roots);

}  // namespace pelmar::transport
