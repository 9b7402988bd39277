#pragma once

#include <QSocketNotifier>

namespace pelmar::panel {
class Panel;
}

namespace pelmar::qt {

// A stop signal ends the window's run as closing it does: every event loop
// under way ends (a message box's too), so that the port and the demo's
// cameras are closed on the way out. Made once the application exists and
// before anything runs a loop of its own.
class StopSignalWatch {
 public:
  StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  // A sweep of `panel` under way ends between two exchanges and shows no box
  // once a signal has come: the window blocks while it exchanges, so its
  // loop would see the signal only after the sweep's last row.
  static void Cover(panel::Panel& panel);

 private:
  QSocketNotifier notifier_;
};

}  // namespace pelmar::qt
