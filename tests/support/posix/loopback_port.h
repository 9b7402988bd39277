#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "system/posix/file_descriptor.h"

namespace pelmar::testing {

// A socket bound to `ip` (numeric, IPv4 or IPv6) at `port` (0: any free one)
// that never reads: it holds an address where a test's camera is not, so
// that no other socket (another test's camera, or the client's own socket
// when the kernel gives it that number) answers there. A datagram sent there
// waits unread; a stream's connection is refused, as where nothing listens.
// A stream holder lets a camera listen on top of it (both reuse the
// address), and still holds the port once that camera is gone. Throws
// std::system_error, EADDRINUSE among others.
inline system::FileDescriptor HoldPort(int type, const std::string& ip, std::uint16_t port) {
  const bool v6 = ip.find(':') != std::string::npos;
  sockaddr_storage where{};
  socklen_t length;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(where);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, ip.c_str(), &a.sin6_addr);
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(where);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    length = sizeof a;
  }
  system::FileDescriptor fd(::socket(where.ss_family, type | SOCK_CLOEXEC, 0));
  if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  if (type == SOCK_STREAM &&
      ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    throw std::system_error(errno, std::generic_category(), "setsockopt");
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), length) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind " + ip);
  }
  return fd;
}

// The port a bound socket holds.
inline std::uint16_t BoundPort(const system::FileDescriptor& fd) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(where).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(where).sin_port);
}

// One port number taken on two addresses of different families, as a name
// that gives ::1 and 127.0.0.1 with one port needs. `takeFirst` binds on one
// address at any free port and gives the number; `takeSecond` binds that
// number on the other. The kernel gave the number free on the first
// address only: on the other, any socket may already hold it (EADDRINUSE),
// and then both are taken afresh from the start, at another number. Gives
// the number both hold.
inline std::uint16_t TakeOnBoth(const std::function<std::uint16_t()>& takeFirst,
                                const std::function<void(std::uint16_t)>& takeSecond) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint16_t port = takeFirst();
    try {
      takeSecond(port);
      return port;
    } catch (const std::system_error& taken) {
      if (taken.code() != std::errc::address_in_use) throw;
    }
  }
  throw std::runtime_error("no port number is free on both loopback addresses");
}

}  // namespace pelmar::testing
