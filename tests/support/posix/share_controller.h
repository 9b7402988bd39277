#pragma once

// A VISCA over IP controller of a test's own, on a real loopback socket, and
// the datagrams it sends and expects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/ip_datagram.h"
#include "system/posix/file_descriptor.h"

namespace pelmar::testing {

using ShareBytes = std::vector<std::uint8_t>;

// A controller of our own: a datagram socket (or a stream) on the loopback.
class Controller {
 public:
  Controller(int port, bool ipv6 = false, int type = SOCK_DGRAM) : ipv6_(ipv6), port_(port) {
    fd_.reset(::socket(ipv6 ? AF_INET6 : AF_INET, type, 0));
    if (type == SOCK_STREAM) {
      sockaddr_storage to = Address();
      connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), Length()) == 0;
    }
  }
  bool connected() const { return connected_; }
  // A datagram the system would not send whole fails the test that sent it,
  // under GoogleTest and QtTest alike.
  void Send(const ShareBytes& bytes) {
    sockaddr_storage to = Address();
    if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 Length()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("a controller's datagram was not sent whole");
    }
  }
  // The next datagram (or what the stream has) within `timeout`. The default
  // is for a reply a test expects, which ends the wait when it comes: long
  // enough for any loaded machine. Silence is waited for with a short one.
  std::optional<ShareBytes> Receive(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    pollfd entry{fd_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    ShareBytes buffer(256);
    const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (n <= 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

  // The socket, for a test that waits on it with others.
  int fd() const { return fd_.get(); }

 private:
  sockaddr_storage Address() const {
    sockaddr_storage a{};
    if (ipv6_) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<std::uint16_t>(port_));
      v6->sin6_addr = in6addr_loopback;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<std::uint16_t>(port_));
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return a;
  }
  socklen_t Length() const { return ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

  bool ipv6_;
  int port_;
  bool connected_ = false;
  system::FileDescriptor fd_;
};

}  // namespace pelmar::testing
