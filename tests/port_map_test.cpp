/*
 * Checks how port numbers translate to device paths and which ports a probe reports as present.
 * The first test asks for paths and then registers an extra port; the second builds a small
 * imitation of /dev and /sys in a temporary directory and hands those roots to the probe. Extra
 * registrations are held outside both tests, so the probe finds them without being passed them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "transport/posix/port_map.h"

namespace pelmar::link {
namespace {

namespace fs = std::filesystem;

TEST(PortMap, NumbersNameFixedDevices) {
  // Four blocks of 32 numbers: 33 is the first USB port, so 64 gives 64 - 33 = 31, ttyUSB31. 201
  // must have no path here, because it is registered only after the loop.
  const std::pair<int, std::optional<std::string>> cases[] = {
      {1, "/dev/ttyS0"},    {32, "/dev/ttyS31"},   {33, "/dev/ttyUSB0"}, {64, "/dev/ttyUSB31"},
      {65, "/dev/ttyACM0"}, {96, "/dev/ttyACM31"}, {97, "/dev/ttyAMA0"}, {128, "/dev/ttyAMA31"},
      {0, std::nullopt},    {-3, std::nullopt},    {129, std::nullopt},  {199, std::nullopt},
      {201, std::nullopt},  {256, std::nullopt},
  };
  for (const auto& [number, path] : cases) {
    SCOPED_TRACE(number);
    EXPECT_EQ(DevicePathForPort(number), path);
  }
  EXPECT_TRUE(RegisterExtraPort(201, "/dev/pts/9"));
  EXPECT_EQ(DevicePathForPort(201), "/dev/pts/9");
  EXPECT_TRUE(RegisterExtraPort(201, ""));
  // 128 already names ttyAMA31, and a fixed number cannot be taken over.
  EXPECT_FALSE(RegisterExtraPort(128, "/dev/pts/9"));
}

TEST(PortMap, ProbeListsPortsWithADeviceBehindThem) {
  const fs::path root = fs::temp_directory_path() / ("pelmar-ports-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto touch = [&](const fs::path& p, const std::string& content = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
  };
  for (const char* node : {"ttyS0", "ttyS1", "ttyS9", "ttyUSB0", "ttyACM2", "ttyAMA1"}) {
    touch(root / "dev" / node);
  }
  const fs::path tty = root / "sys/class/tty";
  fs::create_directories(tty / "ttyS0/device");
  touch(tty / "ttyS0/type", "4\n");  // a real UART
  fs::create_directories(tty / "ttyS1/device");
  touch(tty / "ttyS1/type", "0\n");              // a legacy placeholder
  fs::create_directories(tty / "ttyS9/device");  // no type file
  fs::create_directories(tty / "ttyUSB0/device");
  fs::create_directories(tty / "ttyACM2");  // no device behind it
  fs::create_directories(tty / "ttyAMA1/device");
  fs::create_directories(tty / "ttyUSB5/device");  // no node in /dev
  touch(root / "dev/pts/4");
  RegisterExtraPort(230, (root / "dev/pts/4").string());

  const PortProbeRoots roots{(root / "dev").string(), (root / "sys").string()};
  // ttyAMA1 is 97 + 1 = 98. ttyS1, ttyS9, ttyACM2 and ttyUSB5 each lack one condition and drop
  // out.
  EXPECT_EQ(ListPresentPorts(roots), (std::vector<int>{1, 33, 98, 230}));
  RegisterExtraPort(230, "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace pelmar::link
