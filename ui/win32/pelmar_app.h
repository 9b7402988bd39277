#pragma once

#include <memory>

#include "sim/demo.h"

namespace pelmar::win32 {

class CPelmarDlg;

// Starts the demo's cameras through `start` and offers their ports in the
// window's port box. When they cannot start, the window shows why and runs
// without them: null then.
std::unique_ptr<sim::Demo> StartDemoFor(CPelmarDlg& dialog, const sim::DemoStarter& start);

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
