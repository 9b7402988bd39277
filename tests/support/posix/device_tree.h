#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "transport/serial/posix/port_map.h"

namespace pelmar::testing {

// A /dev and a /sys of a test's own, in a fresh folder that goes with it,
// where devices are plugged in and pulled out as Linux shows them: a node in
// /dev and a tty class entry with a device behind it. The port probe and
// description read it through Roots().
class DeviceTree {
 public:
  DeviceTree() {
    std::string folder =
        (std::filesystem::temp_directory_path() / "pelmar-devices-XXXXXX").string();
    if (::mkdtemp(folder.data()) != nullptr) root_ = folder;
    std::filesystem::create_directories(root_ / "dev/serial/by-id");
    std::filesystem::create_directories(root_ / "sys/class/tty");
  }
  ~DeviceTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  // A device node and its tty entry; `withDevice`: with a device behind the
  // entry, as a real port has and a placeholder has not.
  void Plug(const std::string& tty, bool withDevice = true) {
    Write(root_ / "dev" / tty);
    std::filesystem::create_directories(withDevice ? Tty(tty) / "device" : Tty(tty));
  }
  // What the system says of the device behind a plugged tty.
  void Name(const std::string& tty, const std::string& maker, const std::string& product) {
    Write(Tty(tty) / "device/manufacturer", maker + "\n");
    Write(Tty(tty) / "device/product", product + "\n");
  }
  void Pull(const std::string& tty) {
    std::filesystem::remove_all(Tty(tty));
    std::filesystem::remove(root_ / "dev" / tty);
  }

  static void Write(const std::filesystem::path& file, const std::string& content = "") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  std::filesystem::path Tty(const std::string& tty) const { return root_ / "sys/class/tty" / tty; }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  const std::filesystem::path& root() const { return root_; }
  transport::PortProbeRoots Roots() const {
    return {(root_ / "dev").string(), (root_ / "sys").string()};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace pelmar::testing
