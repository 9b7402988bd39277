/*
 * Makes the Windows demo out of one network camera served inside the program: its port text is
 * what the demo offers, opens and names, and it lives as long as the demo object.
 */
#include <memory>
#include <string>
#include <vector>

#include "sim/demo.h"
#include "sim/demo_camera.h"
#include "sim/win32/demo_camera_server.h"

namespace pelmar::sim {
namespace {

class Win32Demo : public Demo {
 public:
  Win32Demo() : camera_([](CameraLogic& logic) { SeedDemoCamera(logic); }) {}

  std::vector<std::string> OfferedPorts() const override { return {camera_.portText()}; }
  std::string PortToOpen() const override { return camera_.portText(); }
  std::string NetworkCamera() const override { return camera_.portText(); }

 private:
  DemoCameraServer camera_;
};

}  // namespace

std::unique_ptr<Demo> StartDemo() {
  return std::make_unique<Win32Demo>();
}

}  // namespace pelmar::sim
