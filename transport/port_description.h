#pragma once

#include <string>
#include <vector>

namespace pelmar::transport {

// What the system says about a port, so that an operator can tell which
// number an adapter got.
struct PortDescription {
  int number = 0;
  std::string device;       // the device node, or COMn on Windows
  std::string description;  // a USB adapter's maker and product, else the driver's name
  std::string byIdName;     // the /dev/serial/by-id link to the device, empty when none
};

// The description of every present port, by ascending number, as this
// system gives it (transport/posix, transport/win32).
std::vector<PortDescription> DescribePresentPorts();

}  // namespace pelmar::transport
