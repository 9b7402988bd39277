#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "share/share_server.h"
#include "share/win32/share_wait_win32.h"
#include "system/stop_signals.h"
#include "tools/cli_share.h"
#include "tools/cli_share_steps.h"
#include "transport/serial_exception.h"

namespace pelmar::tools {
namespace {

// Ctrl+C, Ctrl+Break and closing the console reach the program on a thread
// of the system's own; the stop handler notes them (system/stop_signals.h)
// and this one, called first, wakes the share's one wait.
HANDLE stopEvent = nullptr;

BOOL WINAPI WakeShare(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::SetEvent(stopEvent);
  }
  return FALSE;  // on to the handler that notes the stop
}

class StopWake {
 public:
  StopWake() {
    stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr) ::SetConsoleCtrlHandler(WakeShare, TRUE);
  }
  ~StopWake() {
    if (stopEvent == nullptr) return;
    ::SetConsoleCtrlHandler(WakeShare, FALSE);
    ::CloseHandle(stopEvent);
    stopEvent = nullptr;
  }
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  HANDLE event() const { return stopEvent; }
};

}  // namespace

bool ServeShare(panel::Station& station, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace) {
  panel::Panel& panel = station.panel;
  std::optional<share::ShareServer> server;
  if (!StartShareServer(panel, settings, applicationName, out, messages, server)) return false;
  const StopWake stop;
  std::array<std::intptr_t, 1 + 3 + share::kMaxControllers> handles{};
  std::array<bool, handles.size()> ready{};
  bool ok = true;
  while (system::CaughtStopSignal() == 0) {
    // The wait takes the line first; while its device is gone, a stand-in
    // that is never looked at holds its place.
    const std::span<const std::intptr_t> serverHandles = server->Descriptors();
    const std::size_t offset = server->lineAttached() ? 0 : 1;
    handles[0] = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    const std::size_t count = std::min(serverHandles.size() + offset, handles.size());
    std::copy_n(serverHandles.begin(), count - offset, handles.begin() + offset);
    const std::span<bool> marks(ready.data(), count);
    std::optional<std::chrono::milliseconds> lookEvery;
    if (server->lineAttached()) {
      if (server->Deadline()) {
        lookEvery = share::kLookWhileTurnWaits;
      } else if (server->LineOwesAnswer()) {
        lookEvery = share::kLookWhileCompletionOwed;
      }
    }
    // While the line's device is gone, the wait ends now and then to look
    // for it; while the line is there, only input or a turn's wait does.
    std::optional<share::WaitClock::time_point> deadline = server->Deadline();
    if (!server->lineAttached()) deadline = share::WaitClock::now() + kLostLineLook;
    try {
      share::WaitForShareInput(std::span(handles.data(), count), marks, deadline, lookEvery,
                               stop.event());
      if (system::CaughtStopSignal() != 0) break;
      server->Step(marks.subspan(offset));
    } catch (const transport::CSerialException& e) {
      writeTrace();
      if (!ServeOnAfterLineFailure(station, *server, e, applicationName, messages)) {
        ok = false;
        break;
      }
      continue;
    }
    TakeLineWhenBack(station, *server, out);
    writeTrace();
  }
  PrintShareCounts(server->counts(), out);
  return ok;
}

}  // namespace pelmar::tools
