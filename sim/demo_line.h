#pragma once

#include <memory>
#include <string>

// What each system adds to the demo: sim/posix/ and sim/win32/ give these.

namespace pelmar::sim {

// The demo's camera on a serial line of the system's own, registered as a
// port the box lists while this lives.
class DemoLine {
 public:
  virtual ~DemoLine() = default;
  // The port-box text that opens it.
  virtual std::string PortText() const = 0;
};

// Starts the serial camera, seeded with the demo's state; none on a system
// without pseudo-terminals. Raises std::exception with the reason.
std::unique_ptr<DemoLine> StartDemoLine();

// The example command file as seen from the running program: the data
// folder of its installation, or the same place in the build tree.
std::string ExampleCommandFile();

}  // namespace pelmar::sim
