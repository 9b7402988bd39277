/*
 * Starts the demo's cameras and tells a window which ports to offer and open: StartDemoWith()
 * turns a starter's exception into text, while a running Demo answers from its serial line, where
 * there is one, and from its network camera.
 */
#include "sim/demo.h"

#include <exception>

#include "sim/datagram_camera.h"
#include "sim/demo_camera.h"
#include "sim/demo_line.h"

namespace pelmar::sim {

// When the network camera's constructor throws, line_ is destroyed again, so no half-started demo
// stays behind.
Demo::Demo()
    : line_(StartDemoLine()),
      network_(
          std::make_unique<DatagramCamera>([](CameraLogic& logic) { SeedDemoCamera(logic); })) {}

// Defined here, where both camera types are complete, because unique_ptr needs that to delete
// them.
Demo::~Demo() = default;

std::vector<std::string> Demo::OfferedPorts() const {
  return {network_->portText()};
}

std::string Demo::PortToOpen() const {
  // A null line_ is a normal state, so the network camera is opened instead.
  return line_ ? line_->PortText() : network_->portText();
}

std::string Demo::NetworkCamera() const {
  return network_->portText();
}

std::string Demo::CommandFile() const {
  return ExampleCommandFile();
}

std::unique_ptr<Demo> StartDemo() {
  return std::make_unique<Demo>();
}

DemoStart StartDemoWith(const DemoStarter& start) {
  DemoStart started;
  try {
    started.running = start();
  } catch (const std::exception& failure) {
    started.failure = failure.what();
  }
  return started;
}

std::string DemoStartLines(const std::string& loadedCommandFile, const Demo& demo) {
  std::string lines;
  // The file-name box is filled only once the file has opened; a failed
  // load has had its message box.
  if (!loadedCommandFile.empty()) lines += "pelmar: demo commands from " + loadedCommandFile + "\n";
  lines += "pelmar: demo network camera at " + demo.NetworkCamera() + "\n";
  return lines;
}

std::string DemoCannotStartText(const std::string& reason) {
  return "The demo camera could not start: " + reason;
}

}  // namespace pelmar::sim
