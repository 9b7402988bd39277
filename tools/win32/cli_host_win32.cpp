#include <windows.h>

#include <algorithm>
#include <array>

#include "share/win32/share_wait_win32.h"
#include "system/stop_signals.h"
#include "tools/cli_host.h"

namespace pelmar::tools {
namespace {

// Ctrl+C, Ctrl+Break and closing the console reach the program on a thread
// of the system's own; the stop handler notes them (system/stop_signals.h)
// and this one, called first, wakes the one wait.
HANDLE stopEvent = nullptr;

BOOL WINAPI WakeWait(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::SetEvent(stopEvent);
  }
  return FALSE;  // on to the handler that notes the stop
}

}  // namespace

struct CliHost::SystemWait {
  SystemWait() {
    stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr) ::SetConsoleCtrlHandler(WakeWait, TRUE);
  }
  ~SystemWait() {
    if (stopEvent == nullptr) return;
    ::SetConsoleCtrlHandler(WakeWait, FALSE);
    ::CloseHandle(stopEvent);
    stopEvent = nullptr;
  }
  SystemWait(const SystemWait&) = delete;
  SystemWait& operator=(const SystemWait&) = delete;
};

CliHost::CliHost(std::function<void()> afterDelivery)
    : afterDelivery_(std::move(afterDelivery)), system_(std::make_unique<SystemWait>()) {}

CliHost::~CliHost() = default;

bool CliHost::Wait(std::span<const std::intptr_t> handles, std::span<bool> ready,
                   std::optional<std::intptr_t> line, std::optional<Clock::time_point> deadline) {
  if (system::CaughtStopSignal() != 0) return false;
  // The wait takes the COM port first and the sockets after it; with no line,
  // a stand-in that is never looked at holds its place.
  std::array<std::intptr_t, kMaxHandles + 1> all{};
  std::array<bool, kMaxHandles + 1> marks{};
  std::array<std::size_t, kMaxHandles + 1> from{};
  all[0] = line ? *line : reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  std::size_t count = 1;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (line && handles[i] == *line) {
      from[0] = i;
      continue;
    }
    from[count] = i;
    all[count++] = handles[i];
  }
  share::WaitForShareInput(std::span(all.data(), count), std::span(marks.data(), count), deadline,
                           line ? clients_.LookEvery() : std::nullopt, stopEvent);
  if (system::CaughtStopSignal() != 0) return false;
  std::fill(ready.begin(), ready.end(), false);
  for (std::size_t i = line ? 0 : 1; i < count; ++i) {
    if (marks[i]) ready[from[i]] = true;
  }
  return true;
}

}  // namespace pelmar::tools
