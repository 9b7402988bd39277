/*
 * Makes the port's socket calls on POSIX; the sockets it hands out do not block. A socket comes
 * from RoutedDatagramSocket or BoundDatagramSocket for datagrams, or from ConnectStream for TCP,
 * and the send, receive and wait functions then borrow it. A full send buffer or an empty receive
 * queue is an ordinary result, and WaitWritable and WaitReadable are the way to wait it out. A
 * send, receive or poll that a signal interrupts is repeated here. Other send failures raise,
 * while a failed receive comes back as a code in its result.
 */
#include "transport/network/socket_calls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "transport/network/system_socket_address.h"
#include "transport/posix/poll_wait.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

int Descriptor(const Socket& socket) {
  return static_cast<int>(socket.get());
}

}  // namespace

void Socket::reset() noexcept {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  // Forgetting the number makes a second reset, or the destructor after one, do nothing; the
  // system may by then have given the same number to another file.
  handle_ = kNone;
}

void ThrowNetworkFault(NetworkFault fault) {
  // Resolver codes and errno values are separate numberings, hence the two throwing functions.
  // Each case throws and so needs no break; only ProtocolError leaves the switch, for the throw at
  // the end.
  switch (fault) {
    case NetworkFault::NoSuchName:
      ThrowResolverException(EAI_NONAME);
    case NetworkFault::BadService:
      ThrowResolverException(EAI_SERVICE);
    case NetworkFault::NameTimedOut:
      ThrowResolverException(EAI_AGAIN);
    case NetworkFault::TimedOut:
      ThrowSerialException(ETIMEDOUT);
    case NetworkFault::Unreachable:
      ThrowSerialException(ENETUNREACH);
    case NetworkFault::ConnectionReset:
      ThrowSerialException(ECONNRESET);
    case NetworkFault::ProtocolError:
      break;
  }
  ThrowSerialException(EPROTO);
}

// Not connected: a connected socket would have the kernel drop a stranger's
// datagram unseen, where the traffic view should show it.
Socket RoutedDatagramSocket(const SocketAddress& to) {
  const sockaddr_storage peer = ToSockaddr(to);
  sockaddr_storage local{};
  {
    // Connecting a datagram socket sends nothing; it only picks the route.
    const Socket probe(::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!probe) ThrowSerialException();
    if (::connect(Descriptor(probe), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) !=
        0) {
      ThrowSerialException();
    }
    socklen_t length = sizeof local;
    if (::getsockname(Descriptor(probe), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ThrowSerialException();
    }
  }
  // The probe was given a port of its own when it connected. Only its address is carried over to
  // the new socket, and the probe is already closed here.
  ClearPort(local);
  return BoundDatagramSocket(FromSockaddr(reinterpret_cast<const sockaddr*>(&local)));
}

Socket BoundDatagramSocket(const SocketAddress& at) {
  const sockaddr_storage local = ToSockaddr(at);
  // Non-blocking, so that a full buffer shows as EAGAIN, which SendDatagramTo turns into false;
  // close-on-exec keeps the descriptor out of programs this process starts.
  Socket s(::socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!s) ThrowSerialException();
  if (::bind(Descriptor(s), reinterpret_cast<const sockaddr*>(&local), LengthOf(local)) != 0) {
    ThrowSerialException();
  }
  return s;
}

ConnectAttempt ConnectStream(const SocketAddress& to, int timeoutMs) {
  const sockaddr_storage peer = ToSockaddr(to);
  ConnectAttempt attempt;
  Socket s(::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s) {
    attempt.error = static_cast<std::uint32_t>(errno);
    return attempt;
  }
  if (::connect(Descriptor(s), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) != 0) {
    // EINPROGRESS is the usual answer of a non-blocking connect. After EINTR the attempt also goes
    // on in the background, and a second connect would only fail with EALREADY, so both go on to
    // the wait.
    if (errno != EINPROGRESS && errno != EINTR) {
      attempt.error = static_cast<std::uint32_t>(errno);
      return attempt;
    }
    if (WaitFor(Descriptor(s), POLLOUT, timeoutMs) == 0) {
      // Returning destroys the local socket, which closes it and gives up the unfinished attempt.
      attempt.timedOut = true;
      return attempt;
    }
    // Writable means only that the attempt has ended, well or badly. SO_ERROR tells which: 0 for
    // connected, or for example ECONNREFUSED, which goes to the caller as this address's error.
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(Descriptor(s), SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
      ThrowSerialException();
    }
    if (result != 0) {
      attempt.error = static_cast<std::uint32_t>(result);
      return attempt;
    }
  }
  // Each message goes out at once: held back for coalescing, a command
  // could still be waiting when its 100 ms are over.
  const int on = 1;
  if (::setsockopt(Descriptor(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    ThrowSerialException();
  }
  // Handed over last, so that each earlier return leaves attempt.socket empty and closes the
  // descriptor.
  attempt.socket = std::move(s);
  return attempt;
}

std::optional<SocketAddress> LocalAddressOf(const Socket& socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::nullopt;
  }
  return FromSockaddr(reinterpret_cast<const sockaddr*>(&local));
}

bool SendDatagramTo(const Socket& socket, const SocketAddress& to,
                    std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload) {
  sockaddr_storage peer = ToSockaddr(to);
  // iovec has no const form, but sendmsg only reads through these pointers.
  iovec parts[2] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                    {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_name = &peer;
  message.msg_namelen = LengthOf(peer);
  // With an empty header the array starts at its second part and counts one, so the payload goes
  // alone. Otherwise both are joined: a header of 8 bytes and a payload of 6 leave as one datagram
  // of 14.
  message.msg_iov = header.empty() ? parts + 1 : parts;
  message.msg_iovlen = header.empty() ? 1 : 2;
  for (;;) {
    // A datagram is taken whole or not at all, so no count needs checking.
    if (::sendmsg(Descriptor(socket), &message, MSG_NOSIGNAL) >= 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    ThrowSerialException();
  }
}

std::optional<std::size_t> SendSome(const Socket& socket, std::span<const std::uint8_t> bytes) {
  for (;;) {
    // May take less than it was given: with 16 bytes offered and room for 10 it returns 10, and
    // the other 6 are left to the caller. MSG_NOSIGNAL makes a closed connection an EPIPE error
    // instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(Descriptor(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    ThrowSerialException();
  }
}

Received ReceiveNow(const Socket& socket, std::span<std::uint8_t> buffer, SocketKind kind) {
  // Starts as Nothing with size 0, which is what the EAGAIN return below hands back unchanged.
  Received r;
  for (;;) {
    ssize_t n = 0;
    if (kind == SocketKind::Stream) {
      n = ::recv(Descriptor(socket), buffer.data(), buffer.size(), MSG_DONTWAIT);
    } else {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC gives the datagram's whole size even where only its start fits.
      n = ::recvfrom(Descriptor(socket), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n >= 0) r.from = FromSockaddr(reinterpret_cast<const sockaddr*>(&from));
    }
    if (n >= 0) {
      r.status = Received::Status::Data;
      // For a datagram this can exceed the buffer: 40 bytes arriving for a buffer of 24 give size
      // 40 with 24 written, so a caller must limit it before using it as a length.
      r.size = static_cast<std::size_t>(n);
      return r;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return r;
    r.error = static_cast<std::uint32_t>(errno);
    r.status = errno == ECONNREFUSED ? Received::Status::Refused : Received::Status::Failed;
    return r;
  }
}

bool WaitWritable(const Socket& socket, int timeoutMs) {
  return WaitFor(Descriptor(socket), POLLOUT, timeoutMs) != 0;
}

bool WaitReadable(std::span<const Socket* const> sockets, std::span<bool> ready, int timeoutMs) {
  std::array<pollfd, kMaxAddresses> entries{};
  // Sockets past kMaxAddresses are not watched and their marks stay as they were; `ready` must
  // have room for the rest.
  const std::size_t count = std::min(sockets.size(), entries.size());
  for (;;) {
    for (std::size_t i = 0; i < count; ++i) entries[i] = {Descriptor(*sockets[i]), POLLIN, 0};
    const int n = ::poll(entries.data(), count, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowSerialException();
    // Done after a timeout too, so that marks left from an earlier call are cleared.
    for (std::size_t i = 0; i < count; ++i) ready[i] = (entries[i].revents & POLLIN) != 0;
    return n > 0;
  }
}

}  // namespace pelmar::transport
