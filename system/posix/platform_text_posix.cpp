/*
 * Asks the running kernel for its names through uname.
 */
#include <sys/utsname.h>

#include "system/platform_text.h"

namespace pelmar::system {

std::string PlatformText() {
  utsname names{};
  if (::uname(&names) != 0) return "Linux";
  // The leading std::string makes + join text, not offset a pointer.
  return std::string(names.sysname) + ' ' + names.release + ' ' + names.machine;
}

}  // namespace pelmar::system
