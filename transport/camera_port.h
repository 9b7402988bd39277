#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "protocol/drop_reason.h"

namespace pelmar::transport {

// Told of input a port drops while reading, so that the traffic view can show
// what the exchange did not see. Called inside Read, on the reading thread.
class PortObserver {
 public:
  virtual void NoteDropped(const protocol::DroppedInput& dropped) = 0;
  virtual void NoteControl(const protocol::ControlNote& /*note*/) {}

 protected:
  ~PortObserver() = default;
};

// The transport beneath the camera link: a serial line or a network camera.
// The link and the panel hold one of these and never ask which. Every failing
// call but Close raises CSerialException.
class CameraPort {
 public:
  virtual ~CameraPort() = default;

  virtual bool IsOpen() const = 0;
  virtual void Close() noexcept = 0;
  // Discards what has arrived and has not been read.
  virtual void PurgeInput() = 0;
  // Sends the whole message; gives the count written.
  virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Gives what has arrived, up to `maximum` bytes, without waiting; 0 when
  // nothing has. A transport that has gone away raises instead.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t maximum) = 0;
  // Waits until input has arrived, or until `deadline`; true when a Read
  // now has something to give or to raise (a hang-up), false when the
  // deadline came first. A port that cannot wait for its input sleeps to the
  // deadline and says so, which keeps a reply read then exactly as it would
  // be at the end of the fixed wait.
  virtual bool WaitForInput(std::chrono::steady_clock::time_point deadline) {
    // Some systems' sleeps (Windows' timer tick) end a little early.
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
    return false;
  }

  // Whether a broadcast may reach a daisy chain of cameras through this port:
  // a line may carry one, and so may a network bridge to a line. A camera
  // with a network address of its own has no chain behind it.
  virtual bool ReachesChain() const { return true; }

  // How many messages may go out, each to one peer in turn, before one
  // reaches the camera: more than one only for a network port still
  // choosing among the addresses a name gave.
  virtual std::size_t PeersToTry() const { return 1; }

  // The system's handle of a line a share server may serve controllers on
  // (an open serial line); none for a network camera, which takes its
  // controllers itself, or a closed port.
  virtual std::optional<std::intptr_t> ShareableLine() const { return std::nullopt; }

  virtual void SetObserver(PortObserver* /*observer*/) {}
};

// Where a port goes once it has been made and before it opens: a port that a
// later step of opening leaves open (a refused line speed) must stay where
// the next "Open" will close it.
class PortHolder {
 public:
  virtual void Hold(std::unique_ptr<CameraPort> port) = 0;

 protected:
  ~PortHolder() = default;
};

}  // namespace pelmar::transport
