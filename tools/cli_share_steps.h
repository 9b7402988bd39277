#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "panel/station.h"
#include "share/share_server.h"
#include "share/share_settings.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::tools {

// What "share" does alike on every system around its one wait.

// How often a lost line's device is looked for, and only while it is gone:
// as wait-port looks.
inline constexpr std::chrono::milliseconds kLostLineLook{100};

// The panel's serial line when one is open; a network camera or a closed
// port is none.
const transport::CSerialPort* OpenSerialLine(link::ViscaLink& link);

// Starts `server` on the panel's open serial line and says where it listens
// on `out`; false, with the reason in `messages`, when there is no serial
// line or a socket cannot be had.
bool StartShareServer(panel::Panel& panel, const share::ShareSettings& settings,
                      const std::string& applicationName, std::ostream& out, std::ostream& messages,
                      std::optional<share::ShareServer>& server);

// The line failed in a step: as the panel's own rule for a device gone away
// says (closed at once, said once, opened again with the same settings when
// it is back), the server lets go of the line and true is given, to serve
// on; any other failure ends the share, said in `messages`, and gives false.
bool ServeOnAfterLineFailure(panel::Station& station, share::ShareServer& server,
                             const transport::CSerialException& error,
                             const std::string& applicationName, std::ostream& messages);

// While the line's device is gone: opens it again when it is back, and the
// server takes the line again, said on `out`.
void TakeLineWhenBack(panel::Station& station, share::ShareServer& server, std::ostream& out);

// The last line: what the server turned away.
void PrintShareCounts(const share::ShareCounts& counts, std::ostream& out);

}  // namespace pelmar::tools
