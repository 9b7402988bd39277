#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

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

}  // namespace pelmar::testing
