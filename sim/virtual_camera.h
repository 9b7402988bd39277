#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "model/file_descriptor.h"

namespace pelmar::sim {

using Bytes = std::vector<std::uint8_t>;

// How the camera answers the messages addressed to it.
enum class ReplyStyle {
  Normal,         // acknowledge then completion; inquiries get a completion with the value
  Silent,         // nothing
  Late,           // the normal answer, but only after `delay`
  ErrorReply,     // an error reply with `errorCode`
  ForeignHeader,  // the normal answer under a header of another address
  AckOnly,        // an acknowledge, never a completion
  Flood,          // far more than 128 bytes of well-formed replies
  Split,          // the normal answer in two writes, `delay` apart
  Twice,          // the normal answer, sent twice
};

struct Behaviour {
  ReplyStyle style = ReplyStyle::Normal;
  std::chrono::milliseconds delay{250};
  std::uint8_t errorCode = 0x02;
  // Hang up the line on receiving this many messages in all, without
  // answering the last: a device that vanishes in the middle of a sweep.
  std::size_t hangUpAfter = 0;  // 0: never
  // Keep line time: take in and give out bytes no faster than the speed set
  // on the pty carries them (10 bit times a byte), as a camera on a real line.
  bool pacedLine = false;
};

// A VISCA camera on a pseudo-terminal. The program under test opens
// devicePath() like any serial port; the camera serves it from a thread of its
// own and records every message it received.
class VirtualCamera {
 public:
  explicit VirtualCamera(int address = 1, Behaviour behaviour = {});
  ~VirtualCamera();
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  const std::string& devicePath() const { return devicePath_; }
  int address() const { return address_; }

  void SetBehaviour(const Behaviour& behaviour);
  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with
  // `payload`, as though a command had just set that value.
  void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload);

  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with a
  // syntax error, as a camera does for a function it does not have.
  void RefuseInquiry(const Bytes& inquiryTail);

  // Every complete message received (terminator included), in order.
  std::vector<Bytes> Received() const;
  void ClearReceived();
  // Waits until at least `count` messages have been received.
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

  // Called from the camera's thread with every message it takes in (toCamera)
  // and every block it sends; set before the client starts talking.
  using TrafficObserver = std::function<void(bool toCamera, std::span<const std::uint8_t> bytes)>;
  void SetTrafficObserver(TrafficObserver observer);

  // Writes bytes to the line now, whether anybody asked or not.
  void SendRaw(const Bytes& bytes);
  // The device goes away, as when a USB adapter is pulled.
  void Disconnect();

 private:
  void Serve();
  // False once the camera has hung up.
  bool Handle(const Bytes& message);
  void HangUp();
  Bytes AnswerTo(const Bytes& message) const;
  void WriteAll(const Bytes& bytes);
  void WriteAll(const Bytes& bytes, bool paced);
  // Sleeps unless the camera is stopped first; false when stopped.
  bool Pause(std::chrono::milliseconds duration);
  bool PauseUntil(std::chrono::steady_clock::time_point when);
  // The time one byte takes on the line at the speed the client has set.
  std::chrono::nanoseconds ByteTime() const;

  const int address_;
  model::FileDescriptor master_;
  model::FileDescriptor slave_;  // kept open so the master never reads a hang-up between clients
  model::FileDescriptor wakeRead_;
  model::FileDescriptor wakeWrite_;
  std::string devicePath_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  TrafficObserver observer_;
  std::vector<Bytes> received_;
  std::vector<Bytes> memory_;   // command bodies, latest last
  std::vector<Bytes> refused_;  // inquiry tails answered with a syntax error
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pelmar::sim
