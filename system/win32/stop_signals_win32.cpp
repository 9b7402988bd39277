// Windows has no stop signals: Ctrl+C, Ctrl+Break and closing the console
// window reach a console program through its control handler, on a thread of
// the system's own. They are noted as SIGINT and SIGTERM, so that pelmar-cli
// ends between actions (and between a sweep's exchanges) the way it does on
// Linux.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "system/stop_signals.h"
#include "system/win32/console_control.h"

namespace pelmar::system {
namespace {

std::atomic<int> caught{0};
// Set once a control event was noted, for a wait that sleeps until then.
HANDLE caughtEvent = nullptr;

}  // namespace

BOOL WINAPI NoteConsoleControl(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      signal = SIGTERM;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  caught.compare_exchange_strong(none, signal);
  if (caughtEvent) ::SetEvent(caughtEvent);
  // From a console that is being closed, Windows ends the process as soon as
  // this handler returns, before the port's settings are put back. The main
  // thread ends the process itself once it has closed the port (within an
  // action, a second or two); Windows ends it after its own limit otherwise.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

void CatchStopSignals() {
  // Manual reset: once set, every later wait returns at once.
  if (!caughtEvent) caughtEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(NoteConsoleControl, TRUE);
}

int CaughtStopSignal() {
  return caught.load();
}

// No pipe on Windows: nothing here waits on one.
int StopSignalReadFd() {
  return -1;
}

bool WaitForStopSignal(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + limit;
  while (caught.load() == 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    const DWORD timeout = left > 3'600'000 ? 3'600'000 : static_cast<DWORD>(left);
    // Without an event (no CatchStopSignals), only a sleep.
    if (caughtEvent) {
      ::WaitForSingleObject(caughtEvent, timeout);
    } else {
      ::Sleep(timeout);
    }
  }
  return true;
}

// The status Windows gives a console program ended by Ctrl+C. Ended at once,
// not by ExitProcess: the system's thread that brought the Ctrl+C may still
// be starting or ending (holding the loader's lock, or locks of Wine's own)
// when the main thread gets here, and ExitProcess first waits for the loader
// lock, then kills that thread wherever it is and takes the runtime down,
// which can wait for ever on a lock the killed thread held. Under Wine a
// share stopped by Ctrl+C sometimes hung that way after its last line, or
// was killed by Wine's server. Everything of the program's own is closed by
// now, the port's settings put back; only the C runtime's buffered output is
// left to write.
void EndBySignal(int) {
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  // Not reached: the call ends the calling process too.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace pelmar::system
