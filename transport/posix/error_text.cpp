#include "transport/serial_exception.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmar::link {

bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  const char* text = nullptr;
  if (source == ErrorSource::Resolver) {
    text = ::gai_strerror(static_cast<int>(errorCode));
  } else if (errorCode <= 0x7fffffffu) {
    // strerrordesc_np gives no text for numbers the system does not know,
    // where strerror would invent "Unknown error N".
    text = ::strerrordesc_np(static_cast<int>(errorCode));
  }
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

void ThrowPortNotOpen() { ThrowSerialException(EBADF); }

void ThrowResolverException(int code) {
  throw CSerialException(static_cast<std::uint32_t>(code), ErrorSource::Resolver);
}

}  // namespace pelmar::link
