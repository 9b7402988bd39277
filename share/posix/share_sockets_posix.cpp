#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "share/share_sockets.h"
#include "transport/network/system_socket_address.h"
#include "transport/posix/poll_wait.h"
#include "transport/serial_exception.h"

namespace pelmar::share {
namespace {

int Descriptor(const transport::Socket& socket) {
  return static_cast<int>(socket.get());
}

// More than the server ever waits on: the line, the stop pipe, three
// listening sockets and a few controllers' streams.
constexpr std::size_t kMaxHandles = 32;

// A descriptor held back for a connection that comes when the process has
// no other: let go, it takes the connection so that it can be closed, and
// is had again. Without it the connection would wait in the backlog, and
// the listening socket stay readable, for as long as the process is full.
int spare = -1;

bool HoldSpare() {
  if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return spare >= 0;
}

// The connection waiting on `listener` when accept found no descriptor for
// it: closed, and the controller sees it refused. False when it could not
// be: not even the spare was left.
bool RefuseWithSpare(const transport::Socket& listener) {
  if (!HoldSpare()) return false;
  ::close(spare);
  spare = -1;
  int fd = -1;
  do {
    fd = ::accept4(Descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  // Had again in the number just let go, unless another thread of the
  // process took it meanwhile: then it is looked for again next time.
  HoldSpare();
  return error != EMFILE && error != ENFILE;
}

bool SetOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

transport::Socket ListeningStream(const transport::SocketAddress& at) {
  const sockaddr_storage local = transport::ToSockaddr(at);
  // Had first, while descriptors are still to be had: a listener whose
  // connections could be neither taken nor refused would stay readable.
  if (!HoldSpare()) transport::ThrowSerialException();
  transport::Socket s(
      ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s) transport::ThrowSerialException();
  // A server stopped and started again at once finds its port free.
  if (!SetOption(Descriptor(s), SOL_SOCKET, SO_REUSEADDR, 1)) transport::ThrowSerialException();
  if (::bind(Descriptor(s), reinterpret_cast<const sockaddr*>(&local),
             transport::LengthOf(local)) != 0 ||
      ::listen(Descriptor(s), 4) != 0) {
    transport::ThrowSerialException();
  }
  return s;
}

Accepted AcceptStream(const transport::Socket& listener) {
  for (;;) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(Descriptor(listener), reinterpret_cast<sockaddr*>(&from), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE) return {std::nullopt, !RefuseWithSpare(listener)};
      // Nothing waits, or the connection was reset before it was taken: the
      // controller sees its connection fail and tries again.
      return {};
    }
    AcceptedStream accepted{transport::Socket(fd),
                            transport::FromSockaddr(reinterpret_cast<const sockaddr*>(&from))};
    // A reply goes out at once, as a camera's does, and a peer that has
    // gone without a word is found out; a connection that will not have
    // either is let go, and the controller sees it closed.
    if (!SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1) ||
        !SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count())) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count())) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes)) {
      return {};
    }
    return {std::move(accepted), false};
  }
}

transport::Socket PortHoldingStream(const transport::SocketAddress& at) {
  const sockaddr_storage local = transport::ToSockaddr(at);
  transport::Socket s(::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s) transport::ThrowSerialException();
  if (!SetOption(Descriptor(s), SOL_SOCKET, SO_REUSEADDR, 1)) transport::ThrowSerialException();
  if (::bind(Descriptor(s), reinterpret_cast<const sockaddr*>(&local),
             transport::LengthOf(local)) != 0) {
    transport::ThrowSerialException();
  }
  return s;
}

void ShutDownStream(const transport::Socket& stream) {
  // Fails only on a socket that is no connection, which has nothing to end.
  if (stream) ::shutdown(Descriptor(stream), SHUT_RDWR);
}

bool WaitForInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                  std::optional<WaitClock::time_point> deadline) {
  std::array<pollfd, kMaxHandles> entries{};
  const std::size_t count = std::min({handles.size(), ready.size(), entries.size()});
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = {static_cast<int>(handles[i]), POLLIN, 0};
    ready[i] = false;
  }
  const int n = ::poll(entries.data(), count, transport::MillisecondsUntil(deadline));
  if (n < 0 && errno == EINTR) return false;
  if (n < 0) transport::ThrowSerialException();
  // A hang-up or an error is input too: the read that follows says which.
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  return n > 0;
}

}  // namespace pelmar::share
