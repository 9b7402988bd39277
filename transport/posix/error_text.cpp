#include "transport/serial_exception.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "system/system_error_text.h"

namespace pelmar::transport {

bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  // The resolver numbers its failures apart from errno.
  const std::string text = source == ErrorSource::Resolver
                               ? std::string(::gai_strerror(static_cast<int>(errorCode)))
                               : system::SystemErrorText(errorCode);
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return !text.empty();
}

void ThrowSerialException(std::uint32_t code) {
  if (code == 0) code = static_cast<std::uint32_t>(errno);
  throw CSerialException(code);
}

void ThrowPortNotOpen() {
  ThrowSerialException(EBADF);
}

void ThrowResolverException(int code) {
  throw CSerialException(static_cast<std::uint32_t>(code), ErrorSource::Resolver);
}

}  // namespace pelmar::transport
