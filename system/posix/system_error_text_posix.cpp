#include <cstring>

#include "system/system_error_text.h"

namespace pelmar::system {

std::string SystemErrorText(std::uint32_t code) {
  if (code > 0x7fffffffu) return {};
  // strerrordesc_np gives no text for numbers the system does not know,
  // where strerror would invent "Unknown error N".
  const char* text = ::strerrordesc_np(static_cast<int>(code));
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace pelmar::system
