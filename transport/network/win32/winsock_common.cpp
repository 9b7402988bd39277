#include "transport/network/win32/winsock_common.h"

#include "transport/network/system_sockets.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

int StartSockets() {
  // Left running until the program ends: the system cleans up after it.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

void EnsureWinsock() {
  if (const int started = StartSockets(); started != 0) {
    ThrowSerialException(static_cast<std::uint32_t>(started));
  }
}

}  // namespace pelmar::transport
