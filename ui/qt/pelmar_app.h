#pragma once

#include "sim/demo.h"

namespace pelmar::qt {

class CPelmarDlg;

// Shows the demo in the window: its ports offered, the one it serves opened
// with its command file loaded, and its lines printed; or, when it could not
// start, why, in a box and on standard error.
void PresentDemo(CPelmarDlg& dialog, const sim::DemoStart& demo);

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

}  // namespace pelmar::qt
