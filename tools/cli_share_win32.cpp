#include "tools/cli_share.h"

namespace pelmar::tools {

// A COM port's handle is waited on apart from sockets on Windows; sharing
// comes there once that wait is written.
bool ServeShare(panel::Panel&, const share::ShareSettings&, const std::string& applicationName,
                std::ostream&, std::ostream& messages, const std::function<void()>&) {
  messages << applicationName << ": share is not available on Windows yet\n";
  return false;
}

}  // namespace pelmar::tools
