#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "link/visca_link.h"
#include "sim/posix/virtual_camera.h"
#include "support/link_harness.h"
#include "support/recorded_message.h"
#include "transport/serial/serial_port.h"

namespace pelmar::testing {

// A camera link whose port is open to a virtual camera, as "Open" leaves it.
class LinkFixture : public ::testing::Test, public LinkHarness {
 protected:
  void SetUp() override {
    camera = std::make_unique<sim::VirtualCamera>(1);
    OpenSerial(camera->devicePath(), 9600);
    settings.cameraAddress = 1;
  }

  // Opens a serial device in the link, as "Open" does.
  void OpenSerial(const std::string& path, int speed) {
    serial = &link.Attach(std::make_unique<transport::CSerialPort>());
    serial->OpenDevice(path, speed);
    transport::PrepareForExchanges(*serial);
  }

  // Replaces the camera by one that keeps line time and opens it at `speed`.
  void UsePacedCamera(int speed) {
    camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.pacedLine = true});
    OpenSerial(camera->devicePath(), speed);
  }

  // Gives a message sent by mistake time to reach the camera before a test
  // says that none came; nothing a test expects to come is waited for so.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  std::unique_ptr<sim::VirtualCamera> camera;
  transport::CSerialPort* serial = nullptr;  // the port the link holds
};

}  // namespace pelmar::testing
