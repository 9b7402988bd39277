#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "panel/station.h"
#include "share/share_settings.h"

namespace pelmar::tools {

// "share": serves the camera on the panel's open serial line to VISCA over
// IP controllers until a stop signal, printing where it listens to `out`,
// and after each step the records it made through `writeTrace`. A line
// whose device goes away is closed as the panel closes it and opened again
// once the device is back, the controllers unanswered meanwhile. False,
// with the reason in `messages`, when it could not start or the line failed.
bool ServeShare(panel::Station& station, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace);

}  // namespace pelmar::tools
