#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "share/share_server.h"
#include "share/share_sockets.h"

namespace pelmar::share {

// How often a shared line is looked at: kLookWhileTurnWaits and
// kLookWhileCompletionOwed (share/share_server.h).

// Whether the COM port's input queue holds a byte. A port that will not say
// (an adapter pulled out) counts as having input, so that the line's read
// raises and says why.
bool LineHasInput(std::intptr_t line);

// The one wait of a shared COM port on Windows. Each socket (every handle
// after the first) is tied to an event of its own with WSAEventSelect, and
// one WaitForMultipleObjects waits on those events and on `wake` (a stop;
// may be null) until `deadline`.
//
// The first handle is the COM port, as ShareServer lists it. The serial port
// is opened without FILE_FLAG_OVERLAPPED (its reads and writes are
// synchronous, bounded by COMMTIMEOUTS), so no WaitCommEvent can signal an
// event beside the sockets' without holding up the link's own reads and
// writes on that handle. The line is therefore looked at (its input queue,
// ClearCommError) only while `lookEvery` is given: that often, while the
// server says the line owes an answer. While it owes none the wait is on the
// sockets and `wake` alone, and takes no processor time; what the camera sends
// then waits in the driver's queue until the next controller's message, and
// is read first.
//
// Marks in `ready` what has input (a socket closed or failed, and a port the
// system will not describe, count as input: the read that follows says
// which). False when the deadline came or `wake` was set, nothing marked.
bool WaitForShareInput(std::span<const std::intptr_t> handles, std::span<bool> ready,
                       std::optional<WaitClock::time_point> deadline,
                       std::optional<std::chrono::milliseconds> lookEvery, HANDLE wake);

}  // namespace pelmar::share
