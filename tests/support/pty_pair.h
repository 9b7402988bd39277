#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pelmar::testing {

// A bare pseudo-terminal: the test holds the master, the code under test
// opens slavePath like a serial device.
class PtyPair {
 public:
  PtyPair() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    char name[128];
    ::ptsname_r(master_, name, sizeof name);
    slavePath_ = name;
    ::close(slave);  // the master keeps the pty alive for the opener
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  void CloseMaster() {
    ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace pelmar::testing
