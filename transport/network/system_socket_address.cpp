/*
 * Converts between SocketAddress and the system's sockaddr structures, and from and to address
 * text. A port is in host byte order in a SocketAddress and in network order in a sockaddr, while
 * the address bytes are copied unchanged. The family field written by ToSockaddr decides how
 * LengthOf and ClearPort read the storage.
 */
#include "transport/network/system_socket_address.h"

#include <cstdio>
#include <cstring>

#include "transport/network/socket_calls.h"

namespace pelmar::transport {

sockaddr_storage ToSockaddr(const SocketAddress& address) {
  // Zeroed, so that fields not set below, such as sin6_flowinfo, stay 0.
  sockaddr_storage result{};
  if (address.ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(result);
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, address.ip.data(), 16);
    v6.sin6_port = htons(address.port);
    v6.sin6_scope_id = address.scopeId;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(result);
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, address.ip.data(), 4);
    v4.sin_port = htons(address.port);
  }
  return result;
}

SocketAddress FromSockaddr(const sockaddr* address) {
  SocketAddress result;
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

socklen_t LengthOf(const sockaddr_storage& address) {
  // The size of the family's own structure, not of the larger sockaddr_storage.
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void ClearPort(sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(address).sin6_port = 0;
  } else {
    reinterpret_cast<sockaddr_in&>(address).sin_port = 0;
  }
}

std::optional<SocketAddress> NumericAddress(const std::string& text, std::uint16_t port) {
  SocketAddress address;
  address.ipv6 = text.find(':') != std::string::npos;
  address.port = port;
  if (::inet_pton(address.ipv6 ? AF_INET6 : AF_INET, text.c_str(), address.ip.data()) != 1) {
    return std::nullopt;
  }
  return address;
}

void FormatAddress(const SocketAddress& address, std::span<char> text) {
  // Stays "?" where inet_ntop fails.
  char host[INET6_ADDRSTRLEN] = "?";
  ::inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.ip.data(), host, sizeof host);
  // Brackets keep the port's colon apart from those of an IPv6 address, as in "[::1]:52381"; text
  // too long for the span is cut.
  std::snprintf(text.data(), text.size(), address.ipv6 ? "[%s]:%u" : "%s:%u", host,
                unsigned{address.port});
}

}  // namespace pelmar::transport
