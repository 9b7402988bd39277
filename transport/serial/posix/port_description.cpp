#include "transport/serial/posix/port_description.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace pelmar::transport {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// A USB adapter's tty sits a few levels below the USB device that holds its
// maker and product; other ports are named by their driver.
std::string DescribeDevice(const fs::path& ttyClassDir, const fs::path& sysRoot) {
  std::error_code error;
  const fs::path device = fs::canonical(ttyClassDir / "device", error);
  if (error) return {};
  const fs::path root = fs::weakly_canonical(sysRoot, error);
  for (fs::path dir = device; !dir.empty() && dir != root && dir != dir.root_path();
       dir = dir.parent_path()) {
    const std::string product = ReadAttribute(dir / "product");
    if (product.empty()) continue;
    const std::string maker = ReadAttribute(dir / "manufacturer");
    return maker.empty() ? product : maker + " " + product;
  }
  const fs::path driver = fs::read_symlink(device / "driver", error);
  return error ? std::string() : driver.filename().string();
}

// The by-id link that leads to `device`; several can, for one device with
// several interfaces: the first by name is taken, so the answer is stable.
std::string FindByIdName(const std::string& device, const std::string& devRoot) {
  std::error_code error;
  const fs::path target = fs::weakly_canonical(device, error);
  if (error) return {};
  std::string found;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(devRoot) / "serial/by-id", error)) {
    std::error_code linkError;
    if (fs::weakly_canonical(entry.path(), linkError) != target || linkError) continue;
    const std::string name = entry.path().string();
    if (found.empty() || name < found) found = name;
  }
  return found;
}

}  // namespace

PortDescription DescribePort(int portNumber, const PortProbeRoots& roots) {
  PortDescription port;
  port.number = portNumber;
  port.device = DevicePathForPort(portNumber, roots.dev).value_or(std::string());
  if (port.device.empty()) return port;
  if (portNumber < kFirstExtraPort) {
    const std::string name = fs::path(port.device).filename().string();
    port.description = DescribeDevice(fs::path(roots.sys) / "class/tty" / name, roots.sys);
  }
  port.adapterId = FindByIdName(port.device, roots.dev);
  return port;
}

std::vector<PortDescription> DescribePresentPorts(const PortProbeRoots& roots) {
  std::vector<PortDescription> ports;
  for (int n : ListPresentPorts(roots)) ports.push_back(DescribePort(n, roots));
  return ports;
}

std::vector<PortDescription> DescribePresentPorts() {
  return DescribePresentPorts(PortProbeRoots{});
}

std::optional<PortDescription> DescribeDevicePath(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  struct stat info {};
  if (error || ::stat(target.c_str(), &info) != 0) return std::nullopt;
  PortDescription port;
  port.device = target.string();
  if (S_ISDIR(info.st_mode)) {
    port.description = "a folder, no device";
    return port;
  }
  if (!S_ISCHR(info.st_mode)) {
    port.description = "a file, no device";
    return port;
  }
  // Linux numbers the pseudo-terminals' client sides 136 to 143
  // (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
  const unsigned kind = major(info.st_rdev);
  if (kind >= 136 && kind <= 143) {
    port.description =
        "a pseudo-terminal: a program (such as pelmar-camera) or a terminal at its other end, "
        "no serial adapter";
  } else {
    port.description = DescribeDevice(fs::path("/sys/class/tty") / target.filename(), "/sys");
    if (port.description.empty()) {
      port.description = "a device (" + std::to_string(kind) + ":" +
                         std::to_string(minor(info.st_rdev)) + ") the system lists as no tty";
    }
  }
  port.adapterId = FindByIdName(port.device, "/dev");
  return port;
}

}  // namespace pelmar::transport
