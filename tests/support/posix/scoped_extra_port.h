#pragma once

#include <string>

#include "transport/serial/posix/port_map.h"

namespace pelmar::testing {

// An extra port named for as long as the object lives. The port table is one
// for the whole process, and a test that an assertion ends early must not
// leave its port behind for the tests that run after it in the same program.
class ScopedExtraPort {
 public:
  ScopedExtraPort(int number, const std::string& path)
      : number_(number), registered_(transport::RegisterExtraPort(number, path)) {}
  ~ScopedExtraPort() { Remove(); }
  ScopedExtraPort(const ScopedExtraPort&) = delete;
  ScopedExtraPort& operator=(const ScopedExtraPort&) = delete;

  // False for a number outside the extra range, which names nothing.
  bool registered() const { return registered_; }
  // Takes the port out now, for a test of what follows its removal.
  void Remove() {
    if (registered_) transport::RegisterExtraPort(number_, "");
    registered_ = false;
  }

 private:
  int number_;
  bool registered_;
};

}  // namespace pelmar::testing
