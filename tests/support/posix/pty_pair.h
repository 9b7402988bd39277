#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "system/posix/file_descriptor.h"

namespace pelmar::testing {

// A bare pseudo-terminal: the test holds the master, the code under test
// opens slavePath like a serial device.
class PtyPair {
 public:
  PtyPair() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    master_.reset(master);
    // The master keeps the pty alive for the opener.
    const system::FileDescriptor slaveEnd(slave);
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("ptsname_r");
    slavePath_ = name;
  }

  int master() const { return master_.get(); }
  const std::string& slavePath() const { return slavePath_; }
  void CloseMaster() { master_.reset(); }

 private:
  system::FileDescriptor master_;
  std::string slavePath_;
};

// Waits until `count` bytes wait to be read on `fd` (either side of a pty);
// false after 10 s. The kernel hands what was written to one side over to
// the other in its own time, later still on a loaded machine, so a test
// that needs bytes to have crossed waits for them, never for a fixed time.
inline bool WaitForQueued(int fd, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace pelmar::testing
