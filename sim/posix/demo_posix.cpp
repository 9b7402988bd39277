#include <memory>
#include <string>
#include <vector>

#include "sim/demo.h"
#include "sim/demo_camera.h"
#include "sim/posix/virtual_camera.h"
#include "transport/serial/posix/port_map.h"

namespace pelmar::sim {
namespace {

// The pty camera's port number: the first of those named at run time.
constexpr int kDemoPort = transport::kFirstExtraPort;

class PosixDemo : public Demo {
 public:
  PosixDemo()
      : line_(1),
        // On a free loopback port, so that a real camera's 52381 stays untouched.
        network_(1, Behaviour{}, Transport::Udp) {
    // A chain of one behind the line, so that "Set Camera Addresses" finds it.
    line_.MakeChain(1);
    SeedDemoCamera(line_);
    SeedDemoCamera(network_);
    transport::RegisterExtraPort(kDemoPort, line_.devicePath());
  }
  ~PosixDemo() override { transport::RegisterExtraPort(kDemoPort, ""); }
  PosixDemo(const PosixDemo&) = delete;
  PosixDemo& operator=(const PosixDemo&) = delete;

  std::vector<std::string> OfferedPorts() const override { return {network_.portText()}; }
  std::string PortToOpen() const override { return std::to_string(kDemoPort); }
  std::string NetworkCamera() const override { return network_.portText(); }

 private:
  VirtualCamera line_;
  VirtualCamera network_;
};

}  // namespace

std::unique_ptr<Demo> StartDemo() {
  return std::make_unique<PosixDemo>();
}

}  // namespace pelmar::sim
