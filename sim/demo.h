#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelmar::sim {

// The demo's cameras, running while this lives: what a window lists in its
// port box beside the serial ports, and which entry it opens. The window
// then only offers, opens and loads the example file; it starts no camera
// of its own. Each system serves the demo as it can: a daisy chain of one on
// a pseudo-terminal plus a VISCA over IP camera on Linux, a VISCA over IP
// camera alone on Windows, where there is no pseudo-terminal.
class Demo {
 public:
  virtual ~Demo() = default;

  // Port-box texts to list beside the probed ports, such as the network
  // camera's "udp:127.0.0.1:PORT".
  virtual std::vector<std::string> OfferedPorts() const = 0;
  // The port-box text the demo opens.
  virtual std::string PortToOpen() const = 0;
  // The network camera's port-box text, for the lines the program prints.
  virtual std::string NetworkCamera() const = 0;
};

// Starts the demo's cameras, each seeded with the demo's state; raises
// std::exception with the reason when one cannot start.
std::unique_ptr<Demo> StartDemo();

// The lines a program prints once the demo is open: where the example file
// lies (to copy as the start of a camera's own, when it loaded) and where the
// network camera listens.
std::string DemoStartLines(const std::string& loadedCommandFile, const Demo& demo);

}  // namespace pelmar::sim
