/*
 * Maps fixed port numbers to device paths and tells which ports are present. Numbers up to 128 are
 * computed from a family table, while extra ones are looked up in a process-wide array that
 * RegisterExtraPort fills. DevicePathForPort names a device without checking that it exists;
 * IsPortPresent adds the file system checks, and ListPresentPorts runs it over the whole range.
 */
#include "transport/serial/posix/port_map.h"

#include <sys/stat.h>

#include <array>
#include <fstream>

namespace pelmar::transport {
namespace {

struct DeviceFamily {
  int firstPort;
  const char* name;
};

// The ttyS entry must stay first: IsPortPresent takes the second entry's firstPort as the end of
// its range.
constexpr std::array<DeviceFamily, 4> kFamilies{{
    {1, "ttyS"},
    {33, "ttyUSB"},
    {65, "ttyACM"},
    {97, "ttyAMA"},
}};
constexpr int kFamilySize = 32;

// Built on first use, so it is ready even for a call during static initialisation; slot 0 is port
// 200.
std::array<std::string, kLastExtraPort - kFirstExtraPort + 1>& ExtraPorts() {
  static std::array<std::string, kLastExtraPort - kFirstExtraPort + 1> ports;
  return ports;
}

// The tty name ("ttyUSB3") of a port in the fixed table.
std::optional<std::string> TtyName(int portNumber) {
  for (const DeviceFamily& family : kFamilies) {
    if (portNumber >= family.firstPort && portNumber < family.firstPort + kFamilySize) {
      // Port 36 lies in 33..64, and 36 - 33 gives "ttyUSB3".
      return family.name + std::to_string(portNumber - family.firstPort);
    }
  }
  return std::nullopt;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<std::string> DevicePathForPort(int portNumber, const std::string& devRoot) {
  if (portNumber >= kFirstExtraPort && portNumber <= kLastExtraPort) {
    const std::string& path = ExtraPorts()[static_cast<std::size_t>(portNumber - kFirstExtraPort)];
    if (path.empty()) return std::nullopt;
    return path;
  }
  const std::optional<std::string> name = TtyName(portNumber);
  if (!name) return std::nullopt;
  return devRoot + "/" + *name;
}

bool RegisterExtraPort(int portNumber, const std::string& path) {
  if (portNumber < kFirstExtraPort || portNumber > kLastExtraPort) return false;
  ExtraPorts()[static_cast<std::size_t>(portNumber - kFirstExtraPort)] = path;
  return true;
}

bool IsPortPresent(int portNumber, const PortProbeRoots& roots) {
  if (portNumber >= kFirstExtraPort && portNumber <= kLastExtraPort) {
    const std::optional<std::string> path = DevicePathForPort(portNumber, roots.dev);
    return path && Exists(*path);
  }
  const std::optional<std::string> name = TtyName(portNumber);
  if (!name || !Exists(roots.dev + "/" + *name)) return false;
  const std::string sysDir = roots.sys + "/class/tty/" + *name;
  if (!Exists(sysDir + "/device")) return false;
  if (portNumber < kFamilies[1].firstPort) {  // a ttyS port
    std::ifstream typeFile(sysDir + "/type");
    int type = 0;
    // A type that cannot be read counts as absent too.
    if (!(typeFile >> type) || type == 0) return false;
  }
  return true;
}

std::vector<int> ListPresentPorts(const PortProbeRoots& roots) {
  std::vector<int> present;
  // The gap 129..199 needs no special case, as TtyName finds no family for it.
  for (int n = 1; n <= kLastPort; ++n) {
    if (IsPortPresent(n, roots)) present.push_back(n);
  }
  return present;
}

}  // namespace pelmar::transport
