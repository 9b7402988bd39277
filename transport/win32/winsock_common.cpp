/*
 * Starts the socket library once for the program and turns a system address of either IP version
 * into a SocketAddress, with the port in host byte order.
 */
#include "transport/win32/winsock_common.h"

#include <ws2tcpip.h>

#include <cstring>

#include "transport/serial_exception.h"

namespace pelmar::link {

void EnsureWinsock() {
  // Left running until the program ends: the system cleans up after it.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // A failed start is remembered, so each later call raises the same code without trying again.
  if (started != 0) ThrowSerialException(static_cast<std::uint32_t>(started));
}

SocketAddress FromSockaddr(const sockaddr* address) {
  SocketAddress result;
  // Anything but IPv6 is read as IPv4.
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    result.ipv6 = true;
    std::memcpy(result.ip.data(), &v6->sin6_addr, 16);
    result.port = ntohs(v6->sin6_port);
    result.scopeId = v6->sin6_scope_id;
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(result.ip.data(), &v4->sin_addr, 4);
    result.port = ntohs(v4->sin_port);
  }
  return result;
}

}  // namespace pelmar::link
