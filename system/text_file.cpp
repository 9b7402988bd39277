#include "system/text_file.h"

#include "system/system_error_text.h"

namespace pelmar::system {

std::string SaveFailureText(std::string_view path, std::uint32_t code) {
  std::string reason = SystemErrorText(code);
  if (reason.empty()) reason = "error " + std::to_string(code);
  return "Cannot save " + std::string(path) + ":\n" + reason;
}

}  // namespace pelmar::system
