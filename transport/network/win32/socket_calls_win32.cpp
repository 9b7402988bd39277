#include "transport/network/socket_calls.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "transport/network/system_socket_address.h"
#include "transport/network/win32/winsock_common.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

SOCKET Handle(const Socket& socket) {
  return static_cast<SOCKET>(socket.get());
}

[[noreturn]] void ThrowSocketError() {
  ThrowSerialException(static_cast<std::uint32_t>(::WSAGetLastError()));
}

// A socket whose calls return at once; raises where the system will not.
Socket NonBlockingSocket(int family, int type, int protocol) {
  EnsureWinsock();
  Socket s(static_cast<std::intptr_t>(::socket(family, type, protocol)));
  if (!s) ThrowSocketError();
  u_long on = 1;
  if (::ioctlsocket(Handle(s), FIONBIO, &on) != 0) ThrowSocketError();
  return s;
}

// The milliseconds as select() takes them.
timeval TimeoutOf(int timeoutMs) {
  return {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
}

// Up to 64 KiB: a datagram's whole size, which Windows does not give for one
// longer than the buffer. One per thread, made once.
std::span<char> WholeDatagramBuffer() {
  static thread_local std::array<char, 65536> buffer;
  return buffer;
}

}  // namespace

void Socket::reset() noexcept {
  if (handle_ != kNone) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

void ThrowNetworkFault(NetworkFault fault) {
  switch (fault) {
    case NetworkFault::NoSuchName:
      ThrowResolverException(WSAHOST_NOT_FOUND);
    case NetworkFault::BadService:
      ThrowResolverException(WSATYPE_NOT_FOUND);
    case NetworkFault::NameTimedOut:
      ThrowResolverException(WSATRY_AGAIN);
    case NetworkFault::TimedOut:
      ThrowSerialException(WSAETIMEDOUT);
    case NetworkFault::Unreachable:
      ThrowSerialException(WSAENETUNREACH);
    case NetworkFault::ConnectionReset:
      ThrowSerialException(WSAECONNRESET);
    case NetworkFault::ProtocolError:
      break;
  }
  // Windows sockets have no "protocol error"; the camera's answer is not data
  // this program can use.
  ThrowSerialException(ERROR_INVALID_DATA);
}

// Not connected: a connected socket would have the system drop a stranger's
// datagram unseen, where the traffic view should show it.
Socket RoutedDatagramSocket(const SocketAddress& to) {
  EnsureWinsock();
  const sockaddr_storage peer = ToSockaddr(to);
  sockaddr_storage local{};
  {
    // Connecting a datagram socket sends nothing; it only picks the route.
    const Socket probe(
        static_cast<std::intptr_t>(::socket(peer.ss_family, SOCK_DGRAM, IPPROTO_UDP)));
    if (!probe) ThrowSocketError();
    if (::connect(Handle(probe), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) != 0) {
      ThrowSocketError();
    }
    int length = sizeof local;
    if (::getsockname(Handle(probe), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ThrowSocketError();
    }
  }
  ClearPort(local);
  return BoundDatagramSocket(FromSockaddr(reinterpret_cast<const sockaddr*>(&local)));
}

Socket BoundDatagramSocket(const SocketAddress& at) {
  const sockaddr_storage local = ToSockaddr(at);
  Socket s = NonBlockingSocket(local.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  // Windows, unlike Linux, reports an earlier datagram's "port unreachable"
  // at the next read of an unconnected socket; the camera then only seems
  // silent, as on Linux. Wine does not know the option: that is harmless.
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(Handle(s), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
  if (::bind(Handle(s), reinterpret_cast<const sockaddr*>(&local), LengthOf(local)) != 0) {
    ThrowSocketError();
  }
  return s;
}

ConnectAttempt ConnectStream(const SocketAddress& to, int timeoutMs) {
  EnsureWinsock();
  const sockaddr_storage peer = ToSockaddr(to);
  ConnectAttempt attempt;
  Socket s(static_cast<std::intptr_t>(::socket(peer.ss_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!s) {
    attempt.error = static_cast<std::uint32_t>(::WSAGetLastError());
    return attempt;
  }
  u_long on = 1;
  if (::ioctlsocket(Handle(s), FIONBIO, &on) != 0) ThrowSocketError();
  if (::connect(Handle(s), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) != 0) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      attempt.error = static_cast<std::uint32_t>(error);
      return attempt;
    }
    // select, not WSAPoll: before Windows 10 2004 WSAPoll never reports a
    // connection that failed. A failure shows in the exception set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Handle(s), &writable);
    FD_SET(Handle(s), &failed);
    timeval timeout = TimeoutOf(timeoutMs);
    const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
    if (ready < 0) ThrowSocketError();
    if (ready == 0) {
      attempt.timedOut = true;
      return attempt;
    }
    int result = 0;
    int length = sizeof result;
    if (::getsockopt(Handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) !=
        0) {
      ThrowSocketError();
    }
    if (result != 0) {
      attempt.error = static_cast<std::uint32_t>(result);
      return attempt;
    }
  }
  // Each message goes out at once: held back for coalescing, a command
  // could still be waiting when its 100 ms are over.
  const BOOL noDelay = TRUE;
  if (::setsockopt(Handle(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay) != 0) {
    ThrowSocketError();
  }
  attempt.socket = std::move(s);
  return attempt;
}

std::optional<SocketAddress> LocalAddressOf(const Socket& socket) {
  sockaddr_storage local{};
  int length = sizeof local;
  if (::getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::nullopt;
  }
  return FromSockaddr(reinterpret_cast<const sockaddr*>(&local));
}

bool SendDatagramTo(const Socket& socket, const SocketAddress& to,
                    std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload) {
  const sockaddr_storage peer = ToSockaddr(to);
  WSABUF parts[2] = {{static_cast<ULONG>(header.size()),
                      reinterpret_cast<char*>(const_cast<std::uint8_t*>(header.data()))},
                     {static_cast<ULONG>(payload.size()),
                      reinterpret_cast<char*>(const_cast<std::uint8_t*>(payload.data()))}};
  DWORD sent = 0;
  if (::WSASendTo(Handle(socket), header.empty() ? parts + 1 : parts, header.empty() ? 1 : 2, &sent,
                  0, reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer), nullptr,
                  nullptr) == 0) {
    return true;
  }
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return false;
  ThrowSerialException(static_cast<std::uint32_t>(error));
}

std::optional<std::size_t> SendSome(const Socket& socket, std::span<const std::uint8_t> bytes) {
  const int count = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  const int n = ::send(Handle(socket), reinterpret_cast<const char*>(bytes.data()), count, 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return std::nullopt;
  ThrowSerialException(static_cast<std::uint32_t>(error));
}

Received ReceiveNow(const Socket& socket, std::span<std::uint8_t> buffer, SocketKind kind) {
  Received r;
  int n = 0;
  if (kind == SocketKind::Stream) {
    const int count = static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7fffffff));
    n = ::recv(Handle(socket), reinterpret_cast<char*>(buffer.data()), count, 0);
  } else {
    // Into a buffer that holds any datagram, so that its whole size is known
    // as on Linux; only its start is handed on.
    const std::span<char> whole = WholeDatagramBuffer();
    sockaddr_storage from{};
    int fromLength = sizeof from;
    n = ::recvfrom(Handle(socket), whole.data(), static_cast<int>(whole.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n >= 0) {
      std::memcpy(buffer.data(), whole.data(),
                  std::min(buffer.size(), static_cast<std::size_t>(n)));
      r.from = FromSockaddr(reinterpret_cast<const sockaddr*>(&from));
    }
  }
  if (n >= 0) {
    r.status = Received::Status::Data;
    r.size = static_cast<std::size_t>(n);
    return r;
  }
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return r;
  r.error = static_cast<std::uint32_t>(error);
  r.status = error == WSAECONNRESET && kind == SocketKind::Datagram ? Received::Status::Refused
                                                                    : Received::Status::Failed;
  return r;
}

bool WaitWritable(const Socket& socket, int timeoutMs) {
  WSAPOLLFD entry{Handle(socket), POLLWRNORM, 0};
  const int ready = ::WSAPoll(&entry, 1, timeoutMs);
  if (ready < 0) ThrowSocketError();
  return ready > 0;
}

bool WaitReadable(std::span<const Socket* const> sockets, std::span<bool> ready, int timeoutMs) {
  std::array<WSAPOLLFD, kMaxAddresses> entries{};
  const std::size_t count = std::min(sockets.size(), entries.size());
  for (std::size_t i = 0; i < count; ++i) entries[i] = {Handle(*sockets[i]), POLLRDNORM, 0};
  const int n = ::WSAPoll(entries.data(), static_cast<ULONG>(count), timeoutMs);
  if (n < 0) ThrowSocketError();
  for (std::size_t i = 0; i < count; ++i) ready[i] = (entries[i].revents & POLLRDNORM) != 0;
  return n > 0;
}

}  // namespace pelmar::transport
