#include <windows.h>

#include <algorithm>
#include <cstring>

#include "system/system_error_text.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

// Windows numbers the resolver's failures (WSAHOST_NOT_FOUND...) in its own
// message table, so both sources read their text from it.
bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  const std::string text = system::SystemErrorText(errorCode);
  const std::size_t copied = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return !text.empty();
}

void ThrowSerialException(std::uint32_t code) {
  if (code == 0) code = ::GetLastError();
  throw CSerialException(code);
}

void ThrowPortNotOpen() {
  ThrowSerialException(ERROR_INVALID_HANDLE);
}

void ThrowResolverException(int code) {
  throw CSerialException(static_cast<std::uint32_t>(code), ErrorSource::Resolver);
}

}  // namespace pelmar::transport
