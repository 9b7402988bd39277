#include <windows.h>

#include "system/system_error_text.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

// Windows numbers the resolver's failures (WSAHOST_NOT_FOUND...) in its own
// message table.
std::string ResolverErrorText(std::uint32_t code) {
  return system::SystemErrorText(code);
}

bool DeviceGone(const CSerialException& error) {
  if (error.source != ErrorSource::System) return false;
  // What a COM port's calls give once its USB adapter is pulled out: the
  // driver's device object is gone, or the calls under way were ended.
  switch (error.errorCode) {
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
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
