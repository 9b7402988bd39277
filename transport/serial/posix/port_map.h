#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmar::transport {

// Port numbers are fixed per device name, so that a camera keeps its number
// whatever else is plugged in:
//     1..32   /dev/ttyS0..31
//    33..64   /dev/ttyUSB0..31
//    65..96   /dev/ttyACM0..31
//    97..128  /dev/ttyAMA0..31
//   200..255  devices registered at run time (the demo camera, tests)
inline constexpr int kFirstExtraPort = 200;
inline constexpr int kLastExtraPort = 255;
inline constexpr int kLastPort = 255;

// Where the presence probe looks; tests point both at a small fake tree.
struct PortProbeRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

// The device a port number names, or nothing for a number outside the table
// (or an extra number with nothing registered).
std::optional<std::string> DevicePathForPort(int portNumber, const std::string& devRoot = "/dev");

// Names an extra port (200..255); an empty path removes it. False for a
// number outside that range.
bool RegisterExtraPort(int portNumber, const std::string& path);

// Whether a port is present, without opening it: its device node exists and
// sysfs shows a device behind it; a ttyS port must also have a UART (a legacy
// placeholder reads type 0). An extra port is present while its path exists.
bool IsPortPresent(int portNumber, const PortProbeRoots& roots = {});

// The numbers of all present ports, ascending.
std::vector<int> ListPresentPorts(const PortProbeRoots& roots = {});

}  // namespace pelmar::transport
