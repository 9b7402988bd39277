#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmar::sim {

class DatagramCamera;
class DemoLine;

// The demo's cameras, running while this lives: what a window lists in its
// port box beside the serial ports, which entry it opens and which command
// file it loads. The window then only offers, opens and loads; it starts no
// camera of its own. Every system serves a VISCA over IP camera on loopback;
// where the system has pseudo-terminals, a daisy chain of one also answers on
// a serial line, and that is the one opened.
class Demo {
 public:
  // Starts the cameras, each seeded with the demo's state; raises
  // std::exception with the reason when one cannot start.
  Demo();
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // Port-box texts to list beside the probed ports, such as the network
  // camera's "udp:127.0.0.1:PORT".
  std::vector<std::string> OfferedPorts() const;
  // The port-box text the demo opens.
  std::string PortToOpen() const;
  // The network camera's port-box text, for the lines the program prints.
  std::string NetworkCamera() const;
  // The example command file, where the program's installation keeps it.
  std::string CommandFile() const;

 private:
  std::unique_ptr<DemoLine> line_;  // none where the system has no pseudo-terminal
  std::unique_ptr<DatagramCamera> network_;
};

// The demo as a program starts it.
std::unique_ptr<Demo> StartDemo();

// How a window starts the demo: StartDemo, or a test's stand-in.
using DemoStarter = std::function<std::unique_ptr<Demo>()>;

// The demo as it started: its cameras, or why they could not start.
struct DemoStart {
  std::unique_ptr<Demo> running;
  std::string failure;
};

// Starts the demo's cameras through `start`. A failure is kept, not raised:
// the panel still starts, without them.
DemoStart StartDemoWith(const DemoStarter& start);

// The lines a program prints once the demo is open: where the example file
// lies (to copy as the start of a camera's own, when it loaded) and where the
// network camera listens.
std::string DemoStartLines(const std::string& loadedCommandFile, const Demo& demo);

// What the window's box says when the demo could not start, and why.
std::string DemoCannotStartText(const std::string& reason);

}  // namespace pelmar::sim
