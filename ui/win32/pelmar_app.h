#pragma once

namespace pelmar::win32 {

// The application: registers the common controls, runs the main window
// modally, and returns false, after which the process ends.
class CPelmarApp {
 public:
  bool RunPanel(int argc, char** argv);
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_ = 0;
};

}  // namespace pelmar::win32
