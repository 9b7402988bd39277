#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "sim/demo_camera.h"
#include "sim/demo_line.h"
#include "sim/posix/virtual_camera.h"
#include "transport/serial/posix/port_map.h"

namespace pelmar::sim {
namespace {

// The pty camera's port number: the first of those named at run time.
constexpr int kDemoPort = transport::kFirstExtraPort;

class PtyDemoLine : public DemoLine {
 public:
  PtyDemoLine() : camera_(1) {
    // A chain of one behind the line, so that "Set Camera Addresses" finds it.
    camera_.MakeChain(1);
    SeedDemoCamera(camera_);
    transport::RegisterExtraPort(kDemoPort, camera_.devicePath());
  }
  ~PtyDemoLine() override { transport::RegisterExtraPort(kDemoPort, ""); }
  PtyDemoLine(const PtyDemoLine&) = delete;
  PtyDemoLine& operator=(const PtyDemoLine&) = delete;

  std::string PortText() const override { return std::to_string(kDemoPort); }

 private:
  VirtualCamera camera_;
};

}  // namespace

std::unique_ptr<DemoLine> StartDemoLine() {
  return std::make_unique<PtyDemoLine>();
}

// No path of the build machine is compiled in: the build tree links the data
// folder to the sources where the installation keeps it.
std::string ExampleCommandFile() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc the load fails like any other missing file, with its box.
  const std::filesystem::path folder = error ? std::filesystem::path() : program.parent_path();
  return (folder / PELMAR_DATA_FROM_BIN / "ptz-camera.csv").lexically_normal().string();
}

}  // namespace pelmar::sim
