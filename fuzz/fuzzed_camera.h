#pragma once

// The camera the panel fuzzer talks to, two ways: in memory behind the port
// interface, answering as soon as the link asks, so that an input runs in
// microseconds and replays exactly; and on a pseudo-terminal, served by a
// thread, so that the real serial code is fuzzed too. Both answer each
// message written to them (each terminator) with the next reply the input
// queued, and say nothing when none is queued.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/visca_message.h"
#include "system/posix/file_descriptor.h"
#include "transport/camera_port.h"
#include "transport/serial_exception.h"

namespace pelmar::fuzzing {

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

// The same camera on a pseudo-terminal: the port box names path(), and the
// panel opens it with the real serial code.
class PtyCamera {
 public:
  explicit PtyCamera(ReplyQueue& replies) : replies_(replies) {
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) __builtin_trap();
    master_.reset(master);
    // Held, so that the master never sees a hang-up while the panel reopens.
    slave_.reset(slave);
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) __builtin_trap();
    path_ = name;
    thread_ = std::thread([this] { Serve(); });
  }
  ~PtyCamera() {
    stop_ = true;
    thread_.join();
  }
  PtyCamera(const PtyCamera&) = delete;
  PtyCamera& operator=(const PtyCamera&) = delete;

  const std::string& path() const { return path_; }

 private:
  void Serve() {
    std::uint8_t buffer[256];
    while (!stop_) {
      pollfd fd{master_.get(), POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      const ssize_t n = read(master_.get(), buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != protocol::kTerminator) continue;
        const std::optional<QueuedReply> reply = replies_.Take();
        if (!reply) continue;
        const std::size_t first = reply->firstPiece > 0 && reply->firstPiece < reply->bytes.size()
                                      ? reply->firstPiece
                                      : reply->bytes.size();
        // What the pty does not take is lost, as on a line without flow control.
        [[maybe_unused]] const ssize_t head = write(master_.get(), reply->bytes.data(), first);
        [[maybe_unused]] const ssize_t tail =
            write(master_.get(), reply->bytes.data() + first, reply->bytes.size() - first);
      }
    }
  }

  ReplyQueue& replies_;
  system::FileDescriptor master_;
  system::FileDescriptor slave_;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pelmar::fuzzing
