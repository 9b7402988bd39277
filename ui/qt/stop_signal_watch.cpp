#include "ui/qt/stop_signal_watch.h"

#include <QCoreApplication>

#include "panel/panel.h"
#include "system/stop_signals.h"

namespace pelmar::qt {
namespace {

// Catches the signals before the notifier needs their pipe.
int CaughtSignalsPipe() {
  system::CatchStopSignals();
  return system::StopSignalReadFd();
}

}  // namespace

StopSignalWatch::StopSignalWatch() : notifier_(CaughtSignalsPipe(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
    notifier_.setEnabled(false);  // the pipe stays readable; once is enough
    QCoreApplication::exit();
  });
}

void StopSignalWatch::Cover(panel::Panel& panel) {
  panel.SetStopRequest([] { return system::CaughtStopSignal() != 0; });
}

}  // namespace pelmar::qt
