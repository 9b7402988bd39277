/*
 * Shares the link's open serial port with network controllers until a stop signal is caught or the
 * line fails. ServeShare builds a ShareServer on the port's handle, then alternates one wait and
 * one step, with the stop pipe waited on beside the server's descriptors. A failure to start
 * returns before the loop, so the counts are printed only for a share that ran.
 */
#include <array>
#include <optional>

#include "share/share_server.h"
#include "system/stop_signals.h"
#include "tools/cli_share.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::tools {
namespace {

std::string ErrorText(const transport::CSerialException& e) {
  std::array<char, 256> text{};
  // Without a description the number stands in, so code 5 reads "error 5".
  if (e.DescribeError(text.data(), text.size())) return text.data();
  return "error " + std::to_string(e.errorCode);
}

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
  // The stop pipe is waited on with the line and the sockets: one wait,
  // and a signal ends it at once.
  std::array<std::intptr_t, 1 + 1 + 3 + share::kMaxControllers> handles{};
  std::array<bool, handles.size()> ready{};
  bool ok = true;
  while (system::CaughtStopSignal() == 0) {
    const std::span<const std::intptr_t> serverHandles = server->Descriptors();
    std::copy(serverHandles.begin(), serverHandles.end(), handles.begin());
    // The stop pipe goes after the server's descriptors so that their marks keep the same indexes.
    // With four of them it sits at index 4, five are waited on, and Step sees marks 0 to 3.
    handles[serverHandles.size()] = system::StopSignalReadFd();
    const std::size_t count = serverHandles.size() + 1;
    try {
      share::WaitForInput(std::span(handles.data(), count), std::span(ready.data(), count),
                          server->Deadline());
      // The signal may be what ended the wait, so no further step is begun.
      if (system::CaughtStopSignal() != 0) break;
      server->Step(std::span<const bool>(ready.data(), serverHandles.size()));
    } catch (const transport::CSerialException& e) {
      // The break skips the writeTrace below, so records made before the failure are written here,
      // ahead of the message.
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
