// The test cameras of a system without pseudo-terminals: in memory only.
#include <memory>
#include <vector>

#include "support/memory_camera.h"
#include "support/test_camera.h"

namespace pelmar::testing {

const std::vector<CameraKind>& LineCameraKinds() {
  static const std::vector<CameraKind> kinds{
      {"Memory",
       [](int address, const sim::Behaviour& behaviour) -> std::unique_ptr<TestCamera> {
         return std::make_unique<InMemoryCamera>(address, behaviour);
       },
       false, false}};
  return kinds;
}

const std::vector<CameraKind>& CameraKindsOnEveryTransport() {
  return LineCameraKinds();
}

}  // namespace pelmar::testing
