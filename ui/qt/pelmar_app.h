#pragma once

namespace pelmar::app {

// The application: starts the panel window and runs it until it is closed.
class CPelmarApp {
 public:
  // Gives false when the panel has ended, as there is no message loop of the
  // application's own to run afterwards.
  bool RunPanel(int argc, char** argv);
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_ = 0;
};

}  // namespace pelmar::app
