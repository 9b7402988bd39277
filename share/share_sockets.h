#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "transport/network/socket_calls.h"

namespace pelmar::share {

// The socket calls a shared camera makes beyond the network port's own
// (transport/network/socket_calls.h), one file per system.

// A non-blocking stream socket listening at `local` (port 0: any free
// one). Raises CSerialException with the system's code, also when the
// descriptor that refuses a connection the process has no room for cannot
// be had beside it.
transport::Socket ListeningStream(const transport::SocketAddress& local);

// How long a connection may be silent before the system asks its peer
// whether it is still there (TCP keepalive), and how often it asks again: a
// peer that slept or lost power answers nothing, and its connection ends
// with a failure the next read sees.
inline constexpr std::chrono::seconds kKeepAliveIdle{60};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;  // where the system lets it be chosen

struct AcceptedStream {
  transport::Socket socket;  // non-blocking, Nagle's delay off, keepalive on
  transport::SocketAddress peer;
};
// What a listener that had input gave.
struct Accepted {
  // Nothing when no connection waited, the one that did went away before it
  // was taken, or it was refused (closed at once) for want of a descriptor.
  std::optional<AcceptedStream> stream;
  // A connection waits that could be neither taken nor refused: not even the
  // descriptor kept for refusing was left. The listener stays readable.
  bool stuck = false;
};
Accepted AcceptStream(const transport::Socket& listener);

// A stream socket bound to `local` that never listens: it holds a port
// number for as long as it lives, so that a connection there is refused once
// the listener beside it has gone, while no other socket takes the number.
// On POSIX the address is reusable, as ListeningStream's is, so that the
// listener may bind beside it; Windows has no such pair (its reusable
// address would let any socket take the number), and there it only holds
// the number. Raises CSerialException with the system's code.
transport::Socket PortHoldingStream(const transport::SocketAddress& local);

// Ends both ways of a connection now: the peer reads its end, and whoever
// waits on the socket wakes to it and closes it.
void ShutDownStream(const transport::Socket& stream);

using WaitClock = std::chrono::steady_clock;
// One wait on every handle (sockets and the serial line's descriptor) until
// one has input or `deadline` (none: no end); marks in `ready` which have.
// False when time ran out or a signal came first, with nothing marked, so
// that the caller looks for a stop.
bool WaitForInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                  std::optional<WaitClock::time_point> deadline);

}  // namespace pelmar::share
