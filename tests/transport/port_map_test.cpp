/*
 * Pins how port numbers turn into Linux device paths, and which ports are listed and described as
 * present. Listing and describing take their root directories as an argument, so the tests run
 * them on trees built for the purpose and not on the machine's own /dev. Numbers outside the fixed
 * blocks get a path only by registration, which is not tied to a tree.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "support/port_description_printer.h"
#include "support/posix/device_tree.h"
#include "support/posix/fake_device_tree.h"
#include "support/posix/scoped_extra_port.h"
#include "transport/serial/posix/port_description.h"
#include "transport/serial/posix/port_map.h"

namespace pelmar::transport {
namespace {

using pelmar::testing::FakeDeviceTree;

TEST(PortMap, NumbersNameFixedDevices) {
  // The numbers run in blocks of 32, and a device's index is its number minus the first of its
  // block: 64 - 33 = 31 gives ttyUSB31. Both ends of each block are listed because an off-by-one
  // shows there.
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
  // 128 already names /dev/ttyAMA31, and a fixed number cannot be registered as an extra port.
  EXPECT_FALSE(RegisterExtraPort(128, "/dev/pts/9"));
}

TEST(PortMap, ProbeListsPortsWithADeviceBehindThem) {
  pelmar::testing::DeviceTree tree;
  tree.Plug("ttyS0");
  pelmar::testing::DeviceTree::Write(tree.Tty("ttyS0") / "type", "4\n");  // a real UART
  tree.Plug("ttyS1");
  pelmar::testing::DeviceTree::Write(tree.Tty("ttyS1") / "type", "0\n");  // a legacy placeholder
  tree.Plug("ttyS9");                                                     // no type file
  tree.Plug("ttyUSB0");
  tree.Plug("ttyACM2", false);  // no device behind it
  tree.Plug("ttyAMA1");
  std::filesystem::create_directories(tree.Tty("ttyUSB5") / "device");  // no node in /dev
  pelmar::testing::DeviceTree::Write(tree.Dev("pts/4"));
  const pelmar::testing::ScopedExtraPort extraPort(230, tree.Dev("pts/4"));

  // ttyUSB0 is 33, ttyAMA1 is 97 + 1 = 98. Left out are ttyS1 (2), ttyS9 (10), ttyUSB5 (38) and
  // ttyACM2 (67), each lacking one thing a present port needs. Vectors compare in order, so the
  // list must also come out ascending.
  EXPECT_EQ(ListPresentPorts(tree.Roots()), (std::vector<int>{1, 33, 98, 230}));
}

TEST_F(FakeDeviceTree, PortsAreDescribedByWhatTheSystemSaysOfThem) {
  // An on-board UART by its driver; a USB adapter by maker, product and
  // by-id link; a modem without a maker by its product.
  EXPECT_EQ(DescribePresentPorts(Roots()), (std::vector<PortDescription>{
                                               {1, Dev("ttyS0"), "serial8250", ""},
                                               {35, Dev("ttyUSB2"), "FTDI FT232R USB UART",
                                                Dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0")},
                                               {65, Dev("ttyACM0"), "Camera Link", ""},
                                           }));
}

TEST_F(FakeDeviceTree, APortWithNothingBehindItHasOnlyItsDevice) {
  EXPECT_EQ(DescribePort(34, Roots()), (PortDescription{34, Dev("ttyUSB1"), "", ""}));
  // 34 lies in the USB block and so has a path with nothing plugged in, while 150 is past the last
  // fixed number and has none.
  EXPECT_EQ(DescribePort(150, Roots()).device, "");
}

}  // namespace
}  // namespace pelmar::transport
