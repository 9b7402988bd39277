#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>

#include "share/share_server.h"
#include "system/stop_signals.h"
#include "tools/cli_share.h"
#include "tools/cli_share_steps.h"
#include "transport/serial_exception.h"

namespace pelmar::tools {

bool ServeShare(panel::Station& station, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace) {
  panel::Panel& panel = station.panel;
  std::optional<share::ShareServer> server;
  if (!StartShareServer(panel, settings, applicationName, out, messages, server)) return false;
  // The stop pipe is waited on with the line and the sockets: one wait,
  // and a signal ends it at once.
  std::array<std::intptr_t, 1 + 1 + 3 + share::kMaxControllers> handles{};
  std::array<bool, handles.size()> ready{};
  bool ok = true;
  while (system::CaughtStopSignal() == 0) {
    const std::span<const std::intptr_t> serverHandles = server->Descriptors();
    std::copy(serverHandles.begin(), serverHandles.end(), handles.begin());
    handles[serverHandles.size()] = system::StopSignalReadFd();
    const std::size_t count = serverHandles.size() + 1;
    // While the line's device is gone, the wait ends now and then to look
    // for it; while the line is there, only input or a turn's wait does.
    std::optional<share::WaitClock::time_point> deadline = server->Deadline();
    if (!server->lineAttached()) deadline = share::WaitClock::now() + kLostLineLook;
    try {
      share::WaitForInput(std::span(handles.data(), count), std::span(ready.data(), count),
                          deadline);
      if (system::CaughtStopSignal() != 0) break;
      server->Step(std::span<const bool>(ready.data(), serverHandles.size()));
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
