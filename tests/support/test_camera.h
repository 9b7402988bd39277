#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/visca_link.h"
#include "sim/camera_logic.h"
#include "transport/camera_port.h"
#include "transport/port_choice.h"

namespace pelmar::testing {

// A camera a link test talks to, wherever it is: in memory (every system),
// or the virtual camera on a pty or a loopback socket (where the system has
// them). A suite written against this runs the same cases and checks on each.
class TestCamera {
 public:
  using Bytes = std::vector<std::uint8_t>;
  virtual ~TestCamera() = default;

  virtual void SetBehaviour(const sim::Behaviour& behaviour) = 0;
  virtual void MakeChain(int cameras) = 0;
  virtual void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) = 0;
  virtual void RefuseInquiry(const Bytes& inquiryTail) = 0;
  virtual void SetVersion(const sim::VersionBytes& version) = 0;
  virtual void SendNetworkChange() = 0;
  // Sends bytes now, whether anybody asked or not.
  virtual void SendRaw(const Bytes& bytes) = 0;
  // The device goes away, as when a USB adapter is pulled.
  virtual void Disconnect() = 0;

  // Every complete message received (terminator included), in order.
  virtual std::vector<Bytes> Received() const = 0;
  virtual void ClearReceived() = 0;
  // Waits until at least `count` messages have been received.
  virtual bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const = 0;
  // Waits until at least `count` messages have been received and each has
  // been answered to its end, so that nothing of one answer comes into the
  // next exchange.
  virtual bool WaitUntilAnswered(std::size_t count, std::chrono::milliseconds timeout) = 0;

  // Opens a port to the camera in the link, as "Open" leaves it (a line at
  // `speed`).
  virtual void OpenIn(link::ViscaLink& link, int speed = 9600) = 0;

  // The port box text that names the camera to the panel.
  virtual std::string PortText() const = 0;
  // Opens a port to the camera at `baudRate` into `holder` when `choice` is
  // one only the test knows (a camera in memory); false for a port the
  // system opens itself, as it opens any.
  virtual bool OpenAt(const transport::PortChoice& choice, transport::PortHolder& holder,
                      std::int32_t baudRate = 9600) = 0;
};

// One place a test camera can be, for a parameterized suite.
struct CameraKind {
  std::string name;  // for test names: "Memory", "Pty"...
  std::function<std::unique_ptr<TestCamera>(int address, const sim::Behaviour& behaviour)> make;
  // Whether the camera answers in real time on a real port, so that the
  // time an exchange takes is the camera's and the line's.
  bool realTime = false;
  // Whether it is on a line whose time a camera can keep (sim::Behaviour's
  // pacedLine): the pty.
  bool line = false;
};

// The places this system's tests reach a camera on a line: in memory
// everywhere, and on a pty where the system has them. Chosen by the build
// (support/camera_kinds_memory.cpp or support/posix/camera_kinds_posix.cpp).
const std::vector<CameraKind>& LineCameraKinds();
// Those and, where the system has the virtual camera's sockets, the three
// network forms on the loopback.
const std::vector<CameraKind>& CameraKindsOnEveryTransport();

inline std::string CameraKindName(const CameraKind& kind) {
  return kind.name;
}
// What GoogleTest prints for a parameter, and so what the test lists name:
// the kind, never the bytes of the object.
inline void PrintTo(const CameraKind& kind, std::ostream* out) {
  *out << kind.name;
}

}  // namespace pelmar::testing
