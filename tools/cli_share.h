#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "link/visca_link.h"
#include "share/share_settings.h"

namespace pelmar::tools {

// "share": serves the camera on the link's open serial line to VISCA over
// IP controllers until a stop signal, printing where it listens to `out`,
// and after each step the records it made through `writeTrace`. False, with
// the reason in `messages`, when it could not start or the line failed.
bool ServeShare(link::ViscaLink& link, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace);

}  // namespace pelmar::tools
