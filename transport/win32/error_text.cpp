#include <windows.h>


#include "system/system_error_text.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

// Windows numbers the resolver's failures (WSAHOST_NOT_FOUND...) in its own
// message table.
std::string ResolverErrorText(std::uint32_t code) {
  return system::SystemErrorText(code);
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
