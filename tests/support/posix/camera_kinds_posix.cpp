// The test cameras of a system with pseudo-terminals: in memory, and the
// virtual camera on a pty, the real serial code between.
#include <memory>
#include <vector>

#include "support/memory_camera.h"
#include "support/posix/virtual_test_camera.h"
#include "support/test_camera.h"

namespace pelmar::testing {

const std::vector<CameraKind>& LineCameraKinds() {
  static const std::vector<CameraKind> kinds{
      {"Memory",
       [](int address, const sim::Behaviour& behaviour) -> std::unique_ptr<TestCamera> {
         return std::make_unique<InMemoryCamera>(address, behaviour);
       },
       false},
      {"Pty",
       [](int address, const sim::Behaviour& behaviour) -> std::unique_ptr<TestCamera> {
         return std::make_unique<VirtualTestCamera>(sim::Transport::Pty, address, behaviour);
       },
       true}};
  return kinds;
}

}  // namespace pelmar::testing
