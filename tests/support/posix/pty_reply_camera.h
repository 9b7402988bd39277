#pragma once

// The queued-reply camera (support/queued_reply_camera.h) on a
// pseudo-terminal, served by a thread, so that the real serial code is
// fuzzed too.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "protocol/visca_message.h"
#include "support/queued_reply_camera.h"
#include "system/posix/file_descriptor.h"

namespace pelmar::testing {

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

}  // namespace pelmar::testing
