#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmar::transport {

// What the system says about a port, so that an operator can tell which
// number an adapter got.
struct PortDescription {
  int number = 0;
  std::string device;  // the device node, or COMn on Windows
  // What the adapter is: on Linux a USB adapter's maker and product, else the
  // driver's name; on Windows the maker and the name Device Manager shows.
  std::string description;
  // The name that tells one adapter from another whatever number it got: on
  // Linux its /dev/serial/by-id link, on Windows its hardware id
  // (USB\VID_0403&PID_6001...); empty when none.
  std::string adapterId;

  bool operator==(const PortDescription&) const = default;
};

// The description of every present port, by ascending number, as this
// system gives it (transport/posix, transport/win32).
std::vector<PortDescription> DescribePresentPorts();

// A device path that is not among the ports the system lists (a
// pseudo-terminal, a link to a device), described without opening it: the
// device it leads to, what is there and its by-id name; `number` is 0.
// Nothing when nothing is there, or where the system names no ports by path.
std::optional<PortDescription> DescribeDevicePath(const std::string& path);

}  // namespace pelmar::transport
