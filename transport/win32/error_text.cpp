#include <windows.h>

#include <algorithm>
#include <cstring>

#include "transport/serial_exception.h"

namespace pelmar::link {

// Windows numbers the resolver's failures (WSAHOST_NOT_FOUND...) in its own
// message table, so both sources read their text from it.
bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  char* text = nullptr;
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, errorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
      0, nullptr);
  if (length == 0 || text == nullptr) {
    if (text != nullptr) ::LocalFree(text);
    buffer[0] = '\0';
    return false;
  }
  // The system's texts end with a line break, which a message box does not show.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  const std::size_t copied = std::min<std::size_t>(length, capacity - 1);
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  ::LocalFree(text);
  return true;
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

}  // namespace pelmar::link
