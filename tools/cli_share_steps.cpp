/*
 * Gives the parts of sharing a serial line that lie around the wait. StartShareServer must succeed
 * first, as it fills the optional server that the others work on. When a step fails,
 * ServeOnAfterLineFailure either ends the share or detaches the line, and TakeLineWhenBack can
 * then be called repeatedly until the line is attached again. The station's lostPort carries the
 * state between those two.
 */
#include "tools/cli_share_steps.h"

#include <array>

namespace pelmar::tools {
namespace {

std::string ErrorText(const transport::CSerialException& e) {
  std::array<char, 256> text{};
  if (e.DescribeError(text.data(), text.size())) return text.data();
  return "error " + std::to_string(e.errorCode);
}

}  // namespace

const transport::CSerialPort* OpenSerialLine(link::ViscaLink& link) {
  const auto* serial = dynamic_cast<const transport::CSerialPort*>(&link.port());
  // The cast gives null for another kind of port, so callers need one test for that and for a
  // closed port. The pointer is borrowed from the link.
  return serial && serial->IsOpen() ? serial : nullptr;
}

bool StartShareServer(panel::Panel& panel, const share::ShareSettings& settings,
                      const std::string& applicationName, std::ostream& out, std::ostream& messages,
                      std::optional<share::ShareServer>& server) {
  // Only a serial line is shared: a network camera takes its controllers
  // itself.
  const transport::CSerialPort* serial = OpenSerialLine(panel.link());
  if (!serial) {
    messages << applicationName
             << ": share needs a serial port; a network camera serves its "
                "controllers itself\n";
    return false;
  }
  try {
    // If the constructor throws, the optional is left empty. Exceptions other than ListenFailure
    // pass on to the caller.
    server.emplace(panel.link(), serial->systemHandle(), settings);
  } catch (const share::ListenFailure& e) {
    messages << applicationName << ": cannot listen for controllers on " << e.where << ": "
             << ErrorText(e) << '\n';
    return false;
  }
  for (const std::string& text : server->ListeningTexts()) out << "sharing on " << text << '\n';
  out.flush();
  return true;
}

bool ServeOnAfterLineFailure(panel::Station& station, share::ShareServer& server,
                             const transport::CSerialException& error,
                             const std::string& applicationName, std::ostream& messages) {
  // Reported before deviceGone() is asked, so that the answer takes this failure into account.
  station.lostPort.OnPortFailure(error);
  if (!station.lostPort.deviceGone()) {
    messages << applicationName << ": the shared line failed: " << ErrorText(error) << '\n';
    return false;
  }
  server.DetachLine();
  return true;
}

void TakeLineWhenBack(panel::Station& station, share::ShareServer& server, std::ostream& out) {
  panel::Panel& panel = station.panel;
  // While the line is attached the test stops there and no reopening is tried, so calling this
  // every round is harmless.
  if (server.lineAttached() || !station.lostPort.ReopenLostPort()) return;
  if (const transport::CSerialPort* back = OpenSerialLine(panel.link())) {
    // The handle is read from the reopened port, not kept from before the loss.
    server.AttachLine(back->systemHandle());
    out << "sharing again on " << transport::PortName(*panel.openedChoice()) << '\n';
    out.flush();
  }
}

void PrintShareCounts(const share::ShareCounts& counts, std::ostream& out) {
  out << "shared: " << counts.dropped << " dropped, " << counts.notAllowed << " not allowed, "
      << counts.bufferFull << " answered \"command buffer full\", " << counts.unsent
      << " answers not taken";
  // The last two counts appear only when they are not zero.
  if (counts.lineGone != 0) out << ", " << counts.lineGone << " unanswered while the line was gone";
  if (counts.tooLate != 0) out << ", " << counts.tooLate << " answered too late for their turn";
  out << '\n';
}

}  // namespace pelmar::tools
