#include <algorithm>
#include <array>

#include "share/share_sockets.h"
#include "system/stop_signals.h"
#include "tools/cli_host.h"

namespace pelmar::tools {

// The stop pipe is waited on with the clients' handles: a signal ends the
// one wait at once.
struct CliHost::SystemWait {};

CliHost::CliHost(std::function<void()> afterDelivery)
    : afterDelivery_(std::move(afterDelivery)), system_(std::make_unique<SystemWait>()) {}

CliHost::~CliHost() = default;

bool CliHost::Wait(std::span<const std::intptr_t> handles, std::span<bool> ready,
                   std::optional<std::intptr_t> /*line*/,
                   std::optional<Clock::time_point> deadline) {
  if (system::CaughtStopSignal() != 0) return false;
  // A serial line is a descriptor here, polled as the others are.
  std::array<std::intptr_t, kMaxHandles + 1> all{};
  std::array<bool, kMaxHandles + 1> marks{};
  std::copy(handles.begin(), handles.end(), all.begin());
  all[handles.size()] = system::StopSignalReadFd();
  const std::size_t count = handles.size() + 1;
  share::WaitForInput(std::span(all.data(), count), std::span(marks.data(), count), deadline);
  if (system::CaughtStopSignal() != 0) return false;
  std::copy_n(marks.begin(), handles.size(), ready.begin());
  return true;
}

}  // namespace pelmar::tools
