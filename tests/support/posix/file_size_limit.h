#pragma once

#include <sys/resource.h>

#include <csignal>

namespace pelmar::testing {

// Holds this process (and the programs it starts) to files of at most
// `bytes`: past it a write fails with EFBIG, and the signal that would end
// the process is ignored meanwhile. Both belong to the whole process, so
// they are put back however the test ends.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes)
      : read_(::getrlimit(RLIMIT_FSIZE, &before_) == 0),
        previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    rlimit small = before_;
    small.rlim_cur = bytes;
    set_ = read_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~ScopedFileSizeLimit() {
    if (read_) ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // Whether the limit holds.
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool read_;
  bool set_ = false;
  void (*previousHandler_)(int);
};

}  // namespace pelmar::testing
