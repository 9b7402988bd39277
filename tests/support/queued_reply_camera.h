#pragma once

// A camera that answers from a queue of replies written in advance, as the
// fuzzers' inputs give them: in memory behind the port interface, answering
// as soon as the link asks, so that an input runs in microseconds and
// replays exactly (support/posix/pty_reply_camera.h serves the same queue on
// a pseudo-terminal). It answers each message written to it (each
// terminator) with the next reply queued, and says nothing when none is.
// It names no system, so it builds everywhere.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/visca_message.h"
#include "transport/camera_port.h"
#include "transport/serial_exception.h"

namespace pelmar::testing {

// A reply as the camera sends it: `bytes` in two pieces, the second sent
// after the first, so that a reader may meet the first alone.
struct QueuedReply {
  std::vector<std::uint8_t> bytes;
  // Where the first piece ends; 0 or bytes.size() sends the reply whole.
  std::size_t firstPiece = 0;
};

// The replies still to send, in order. Locked: the pty camera takes them on
// its own thread.
class ReplyQueue {
 public:
  void Push(QueuedReply reply) {
    const std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  std::optional<QueuedReply> Take() {
    const std::lock_guard lock(mutex_);
    if (replies_.empty()) return std::nullopt;
    QueuedReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

 private:
  std::mutex mutex_;
  std::deque<QueuedReply> replies_;
};

// The camera's side of the in-memory line: its replies, and whether it is
// still there. It outlives the ports opened to it.
struct MemoryCamera {
  ReplyQueue replies;
  // Unplugged, every call on a port to it fails as on a device that has gone.
  bool pluggedIn = true;
};

// A port to a MemoryCamera. Everything a message's reply sends has arrived by
// the time the link reads, and the link's reads never wait: a read gives what
// has arrived up to the next cut between two pieces of a reply, as a serial
// read gives what the line has brought so far. An exchange with the fixed
// wait, which reads once, meets only the first piece; one with fast replies
// waits again and reads on.
class MemoryCameraPort final : public transport::CameraPort {
 public:
  explicit MemoryCameraPort(MemoryCamera& camera) : camera_(camera) {}

  bool IsOpen() const override { return open_; }
  void Close() noexcept override {
    open_ = false;
    Discard();
  }
  void PurgeInput() override {
    CheckUsable();
    Discard();
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    CheckUsable();
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] != protocol::kTerminator) continue;
      if (std::optional<QueuedReply> reply = camera_.replies.Take()) Arrive(*reply);
    }
    return count;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override {
    CheckUsable();
    const std::size_t end = cuts_.empty() ? arrived_.size() : cuts_.front();
    const std::size_t n = std::min(end - readAt_, maximum);
    std::copy_n(arrived_.begin() + static_cast<std::ptrdiff_t>(readAt_), n, buffer);
    readAt_ += n;
    if (!cuts_.empty() && readAt_ == cuts_.front()) cuts_.pop_front();
    if (readAt_ == arrived_.size()) Discard();
    return n;
  }
  // Never sleeps: nothing more arrives while the link waits.
  bool WaitForInput(std::chrono::steady_clock::time_point /*deadline*/) override {
    if (!open_) transport::ThrowPortNotOpen();
    // A device that has gone has a failure for the next read to raise.
    return !camera_.pluggedIn || readAt_ < arrived_.size();
  }

 private:
  void CheckUsable() const {
    if (!open_) transport::ThrowPortNotOpen();
    if (!camera_.pluggedIn) throw transport::CSerialException(EIO);
  }
  void Arrive(const QueuedReply& reply) {
    const std::size_t start = arrived_.size();
    arrived_.insert(arrived_.end(), reply.bytes.begin(), reply.bytes.end());
    if (reply.firstPiece > 0 && reply.firstPiece < reply.bytes.size()) {
      cuts_.push_back(start + reply.firstPiece);
    }
  }
  void Discard() {
    arrived_.clear();
    cuts_.clear();
    readAt_ = 0;
  }

  MemoryCamera& camera_;
  bool open_ = true;
  std::vector<std::uint8_t> arrived_;
  std::size_t readAt_ = 0;
  // Offsets into arrived_ where a read stops, in order.
  std::deque<std::size_t> cuts_;
};

}  // namespace pelmar::testing
