/*
 * Shares the link's open serial port with network controllers on Windows until a stop is caught or
 * the line fails. ServeShare starts a ShareServer, then alternates one wait and one step. A
 * console event sets stopEvent from another thread to end the wait, while the loop itself goes by
 * CaughtStopSignal(). StopWake keeps that handler and event in place while the loop runs.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

#include "share/share_server.h"
#include "share/win32/share_wait_win32.h"
#include "system/stop_signals.h"
#include "tools/cli_share.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::tools {
namespace {

std::string ErrorText(const transport::CSerialException& e) {
  std::array<char, 256> text{};
  if (e.DescribeError(text.data(), text.size())) return text.data();
  return "error " + std::to_string(e.errorCode);
}

// Ctrl+C, Ctrl+Break and closing the console reach the program on a thread
// of the system's own; the stop handler notes them (system/stop_signals.h)
// and this one, called first, wakes the share's one wait.
HANDLE stopEvent = nullptr;

BOOL WINAPI WakeShare(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::SetEvent(stopEvent);
  }
  // Returning TRUE would end the handler chain here, and the stop would not be noted.
  return FALSE;  // on to the handler that notes the stop
}

// Holds the handler and its event for its own lifetime. The handler gets no context argument, so
// the event is a file-level variable and only one StopWake may exist at a time.
class StopWake {
 public:
  StopWake() {
    // Manual-reset, because WakeShare sets it before the stop is noted: the wait may end while
    // CaughtStopSignal() is still 0. The event stays set, so the next wait finds it too.
    stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr) ::SetConsoleCtrlHandler(WakeShare, TRUE);
  }
  // The handler is taken off before the event is closed, so a later Ctrl+C does not reach a closed
  // handle.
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

bool ServeShare(link::ViscaLink& link, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace) {
  // Only a serial line is shared: a network camera takes its controllers
  // itself.
  auto* serial = dynamic_cast<transport::CSerialPort*>(&link.port());
  if (!serial || !serial->IsOpen()) {
    messages << applicationName
             << ": share needs a serial port; a network camera serves its "
                "controllers itself\n";
    return false;
  }
  std::optional<share::ShareServer> server;
  try {
    server.emplace(link, serial->systemHandle(), settings);
  } catch (const share::ListenFailure& e) {
    messages << applicationName << ": cannot listen for controllers on " << e.where << ": "
             << ErrorText(e) << '\n';
    return false;
  }
  for (const std::string& text : server->ListeningTexts()) out << "sharing on " << text << '\n';
  out.flush();
  const StopWake stop;
  std::array<bool, 1 + 3 + share::kMaxControllers> ready{};
  bool ok = true;
  while (system::CaughtStopSignal() == 0) {
    const std::span<const std::intptr_t> handles = server->Descriptors();
    // One mark per handle, in the same order, and kept within the array.
    const std::span<bool> marks(ready.data(), std::min(handles.size(), ready.size()));
    std::optional<std::chrono::milliseconds> lookEvery;
    if (server->Deadline()) {
      // A deadline takes precedence when an answer is owed as well; with neither, lookEvery stays
      // empty.
      lookEvery = share::kLookWhileTurnWaits;
    } else if (server->LineOwesAnswer()) {
      lookEvery = share::kLookWhileCompletionOwed;
    }
    try {
      share::WaitForShareInput(handles, marks, server->Deadline(), lookEvery, stop.event());
      if (system::CaughtStopSignal() != 0) break;
      server->Step(marks);
    } catch (const transport::CSerialException& e) {
      // Written here because the break skips the call at the end of the loop.
      writeTrace();
      messages << applicationName << ": the shared line failed: " << ErrorText(e) << '\n';
      ok = false;
      break;
    }
    writeTrace();
  }
  const share::ShareCounts& counts = server->counts();
  out << "shared: " << counts.dropped << " dropped, " << counts.notAllowed << " not allowed, "
      << counts.bufferFull << " answered \"command buffer full\", " << counts.unsent
      << " answers not taken\n";
  return ok;
}

}  // namespace pelmar::tools
