// The test cameras of a system with pseudo-terminals: in memory, and the
// virtual camera on a pty (the real serial code between) and on loopback
// sockets.
#include <memory>
#include <vector>

#include "support/memory_camera.h"
#include "support/posix/camera_ports.h"
#include "support/posix/virtual_test_camera.h"
#include "support/test_camera.h"

namespace pelmar::testing {
namespace {

CameraKind MemoryKind() {
  return {"Memory",
          [](int address, const sim::Behaviour& behaviour) -> std::unique_ptr<TestCamera> {
            return std::make_unique<InMemoryCamera>(address, behaviour);
          },
          false, false};
}

CameraKind VirtualKind(sim::Transport transport) {
  return {TransportName(transport),
          [transport](int address, const sim::Behaviour& behaviour) -> std::unique_ptr<TestCamera> {
            return std::make_unique<VirtualTestCamera>(transport, address, behaviour);
          },
          true, transport == sim::Transport::Pty};
}

}  // namespace

const std::vector<CameraKind>& LineCameraKinds() {
  static const std::vector<CameraKind> kinds{MemoryKind(), VirtualKind(sim::Transport::Pty)};
  return kinds;
}

const std::vector<CameraKind>& CameraKindsOnEveryTransport() {
  static const std::vector<CameraKind> kinds = [] {
    std::vector<CameraKind> all{MemoryKind()};
    for (const sim::Transport transport : kAllTransports) all.push_back(VirtualKind(transport));
    return all;
  }();
  return kinds;
}

}  // namespace pelmar::testing
