#include "link/serial_exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmar::link {

bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  // strerrordesc_np gives no text for numbers the system does not know,
  // where strerror would invent "Unknown error N".
  const char* text =
      errorCode > 0x7fffffffu ? nullptr : ::strerrordesc_np(static_cast<int>(errorCode));
  if (text == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  const std::size_t length = std::min(std::strlen(text), capacity - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return true;
}

void ThrowSerialException(std::uint32_t code) {
  if (code == 0) code = static_cast<std::uint32_t>(errno);
  throw CSerialException(code);
}

}  // namespace pelmar::link
