#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/posix/device_tree.h"
#include "transport/serial/posix/port_map.h"

namespace pelmar::testing {

namespace fs = std::filesystem;

// A fake /dev and /sys laid out as Linux lays them out for a USB adapter, an
// ACM modem and an on-board UART.
class FakeDeviceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = tree_.root();
    const fs::path devices = root / "sys/devices";
    const fs::path tty = root / "sys/class/tty";
    // The USB device holds maker and product; the tty sits under its interface.
    const fs::path ftdi = devices / "pci0000:00/usb1/1-1";
    fs::create_directories(ftdi / "1-1:1.0/ttyUSB2");
    Write(ftdi / "manufacturer", "FTDI\n");
    Write(ftdi / "product", "FT232R USB UART\n");
    fs::create_directories(tty / "ttyUSB2");
    fs::create_symlink(ftdi / "1-1:1.0/ttyUSB2", tty / "ttyUSB2/device");
    Write(root / "dev/ttyUSB2");
    fs::create_symlink("../../ttyUSB2", root / "dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    // A modem without a maker.
    const fs::path acm = devices / "pci0000:00/usb1/1-2";
    fs::create_directories(acm / "1-2:1.0");
    Write(acm / "product", "Camera Link\n");
    fs::create_directories(tty / "ttyACM0");
    fs::create_symlink(acm / "1-2:1.0", tty / "ttyACM0/device");
    Write(root / "dev/ttyACM0");
    // An on-board UART: no product anywhere, named by its driver.
    const fs::path uart = devices / "platform/serial8250/tty/ttyS0";
    fs::create_directories(uart);
    fs::create_directories(devices / "platform/drivers/serial8250");
    fs::create_symlink(devices / "platform/drivers/serial8250",
                       devices / "platform/serial8250/driver");
    fs::create_directories(tty / "ttyS0");
    fs::create_symlink(devices / "platform/serial8250", tty / "ttyS0/device");
    Write(tty / "ttyS0/type", "4\n");
    Write(root / "dev/ttyS0");
  }

  static void Write(const fs::path& p, const std::string& content = "") {
    DeviceTree::Write(p, content);
  }
  std::string Dev(const std::string& name) const { return tree_.Dev(name); }
  transport::PortProbeRoots Roots() const { return tree_.Roots(); }

 private:
  DeviceTree tree_;
};

}  // namespace pelmar::testing
