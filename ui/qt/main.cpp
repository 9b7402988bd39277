#include "system/stop_signals.h"
#include "ui/qt/pelmar_app.h"

int main(int argc, char** argv) {
  pelmar::qt::CPelmarApp application;
  application.RunPanel(argc, argv);
  // Everything the window opened is closed by now.
  if (const int signal = pelmar::system::CaughtStopSignal()) pelmar::system::EndBySignal(signal);
  return application.exitCode();
}
