#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, for the keepalive times.
#include <mstcpip.h>
// After winsock2.h, which must come before it.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "share/share_sockets.h"
#include "share/win32/share_wait_win32.h"
#include "transport/network/system_socket_address.h"
#include "transport/network/win32/winsock_common.h"
#include "transport/serial_exception.h"

namespace pelmar::share {
namespace {

SOCKET Handle(const transport::Socket& socket) {
  return static_cast<SOCKET>(socket.get());
}

[[noreturn]] void ThrowSocketError() {
  transport::ThrowSerialException(static_cast<std::uint32_t>(::WSAGetLastError()));
}

// More than the server ever waits on: the line, three listening sockets and
// its controllers' streams, and the stop.
constexpr std::size_t kMaxHandles = 32;

// The sockets' events, made once and kept for the program's life: a wait
// makes no kernel objects of its own.
std::array<WSAEVENT, kMaxHandles>& SocketEvents() {
  static std::array<WSAEVENT, kMaxHandles> events = [] {
    std::array<WSAEVENT, kMaxHandles> made{};
    for (WSAEVENT& e : made) {
      e = ::WSACreateEvent();
      if (e == WSA_INVALID_EVENT) ThrowSocketError();
    }
    return made;
  }();
  return events;
}

DWORD TimeoutUntil(std::optional<WaitClock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - WaitClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

}  // namespace

bool LineHasInput(std::intptr_t line) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(reinterpret_cast<HANDLE>(line), &errors, &status)) return true;
  return status.cbInQue > 0;
}

transport::Socket ListeningStream(const transport::SocketAddress& at) {
  transport::EnsureWinsock();
  const sockaddr_storage local = transport::ToSockaddr(at);
  transport::Socket s(
      static_cast<std::intptr_t>(::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!s) ThrowSocketError();
  // Windows' SO_REUSEADDR would let a second server take the port from the
  // first; SO_EXCLUSIVEADDRUSE refuses it, as Linux does. A server stopped
  // and started again still finds its port free: Windows keeps no listening
  // port in TIME_WAIT.
  // A system without the option still refuses a second bind by default.
  BOOL on = TRUE;
  ::setsockopt(Handle(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  u_long nonBlocking = 1;
  if (::ioctlsocket(Handle(s), FIONBIO, &nonBlocking) != 0) ThrowSocketError();
  if (::bind(Handle(s), reinterpret_cast<const sockaddr*>(&local), transport::LengthOf(local)) !=
          0 ||
      ::listen(Handle(s), 4) != 0) {
    ThrowSocketError();
  }
  return s;
}

transport::Socket PortHoldingStream(const transport::SocketAddress& at) {
  transport::EnsureWinsock();
  const sockaddr_storage local = transport::ToSockaddr(at);
  transport::Socket s(
      static_cast<std::intptr_t>(::socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!s) ThrowSocketError();
  // Without SO_REUSEADDR, which on Windows would let any socket take the
  // number from it.
  if (::bind(Handle(s), reinterpret_cast<const sockaddr*>(&local), transport::LengthOf(local)) !=
      0) {
    ThrowSocketError();
  }
  return s;
}

void ShutDownStream(const transport::Socket& stream) {
  // Fails only on a socket that is no connection, which has nothing to end.
  if (stream) ::shutdown(Handle(stream), SD_BOTH);
}

Accepted AcceptStream(const transport::Socket& listener) {
  sockaddr_storage from{};
  int length = sizeof from;
  const SOCKET accepted = ::accept(Handle(listener), reinterpret_cast<sockaddr*>(&from), &length);
  if (accepted == INVALID_SOCKET) {
    // With no socket left to take it (which Windows has no spare to refuse
    // with), the connection waits and the listener stays readable.
    const int error = ::WSAGetLastError();
    if (error == WSAEMFILE || error == WSAENOBUFS) return {std::nullopt, true};
    // Nothing waits, or the connection was reset before it was taken: the
    // controller sees its connection fail and tries again.
    return {};
  }
  AcceptedStream stream{transport::Socket(static_cast<std::intptr_t>(accepted)),
                        transport::FromSockaddr(reinterpret_cast<const sockaddr*>(&from))};
  // An accepted socket inherits the listener's event selection, and with it
  // non-blocking mode; it is set again in case the listener had none yet.
  // A reply goes out at once, as a camera's does, and a peer that has gone
  // without a word is found out (Windows chooses how often it asks); a
  // connection that will not have either is let go, and the controller
  // sees it closed.
  u_long nonBlocking = 1;
  BOOL on = TRUE;
  tcp_keepalive keepAlive{};
  keepAlive.onoff = 1;
  keepAlive.keepalivetime = static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveIdle).count());
  keepAlive.keepaliveinterval = static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveInterval).count());
  DWORD returned = 0;
  if (::ioctlsocket(accepted, FIONBIO, &nonBlocking) != 0 ||
      ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0 ||
      ::WSAIoctl(accepted, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
    return {};
  }
  return {std::move(stream), false};
}

bool WaitForShareInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                       std::optional<WaitClock::time_point> deadline,
                       std::optional<std::chrono::milliseconds> lookEvery, HANDLE wake) {
  std::array<WSAEVENT, kMaxHandles>& events = SocketEvents();
  const std::size_t count = std::min({handles.size(), ready.size(), events.size() - 1});
  std::array<HANDLE, kMaxHandles> objects{};
  DWORD objectCount = 0;
  for (std::size_t i = 0; i < count; ++i) ready[i] = false;
  // Each socket's condition is level-triggered for FD_READ and FD_ACCEPT:
  // tied again before each wait, a socket with input still unread sets its
  // event at once.
  for (std::size_t i = 1; i < count; ++i) {
    if (::WSAEventSelect(static_cast<SOCKET>(handles[i]), events[i],
                         FD_READ | FD_ACCEPT | FD_CLOSE) != 0) {
      ThrowSocketError();
    }
    objects[objectCount++] = events[i];
  }
  if (wake != nullptr) objects[objectCount++] = wake;
  for (;;) {
    const bool lineReady = lookEvery && count > 0 && LineHasInput(handles[0]);
    if (lineReady) ready[0] = true;
    DWORD timeout = TimeoutUntil(deadline);
    // The line cannot signal: while it owes an answer it is looked at again
    // after the period.
    if (lookEvery) timeout = std::min<DWORD>(timeout, static_cast<DWORD>(lookEvery->count()));
    if (lineReady) timeout = 0;
    const DWORD woke = objectCount == 0
                           ? (::Sleep(timeout), WAIT_TIMEOUT)
                           : ::WaitForMultipleObjects(objectCount, objects.data(), FALSE, timeout);
    if (woke == WAIT_FAILED) transport::ThrowSerialException(::GetLastError());
    bool any = lineReady;
    for (std::size_t i = 1; i < count; ++i) {
      WSANETWORKEVENTS happened{};
      if (::WSAEnumNetworkEvents(static_cast<SOCKET>(handles[i]), events[i], &happened) != 0) {
        // A socket the system no longer knows: its read says why.
        ready[i] = true;
      } else {
        ready[i] = happened.lNetworkEvents != 0;
      }
      any = any || ready[i];
    }
    if (any) return true;
    if (wake != nullptr && ::WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return false;
    if (deadline && WaitClock::now() >= *deadline) return false;
  }
}

bool WaitForInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                  std::optional<WaitClock::time_point> deadline) {
  return WaitForShareInput(handles, ready, deadline, kLookWhileTurnWaits, nullptr);
}

}  // namespace pelmar::share
