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
// one). Raises CSerialException with the system's code.
transport::Socket ListeningStream(const transport::SocketAddress& local);

struct AcceptedStream {
  transport::Socket socket;  // non-blocking, Nagle's delay off
  transport::SocketAddress peer;
};
// The next connection waiting on `listener`; nothing when none does (or the
// one that did went away before it was taken).
std::optional<AcceptedStream> AcceptStream(const transport::Socket& listener);

using WaitClock = std::chrono::steady_clock;
// One wait on every handle (sockets and the serial line's descriptor) until
// one has input or `deadline` (none: no end); marks in `ready` which have.
// False when time ran out or a signal came first, with nothing marked, so
// that the caller looks for a stop.
bool WaitForInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                  std::optional<WaitClock::time_point> deadline);

}  // namespace pelmar::share
