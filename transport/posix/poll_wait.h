#pragma once

#include <chrono>
#include <optional>

namespace pelmar::transport {

using PollClock = std::chrono::steady_clock;

// Milliseconds left until a deadline, for poll(); -1 (wait without end) for
// none, 0 once it has passed.
int MillisecondsUntil(const std::optional<PollClock::time_point>& deadline);

// Waits for the descriptor; gives poll's revents, or 0 when time ran out.
// An interrupted wait starts again; any other failure raises CSerialException.
short WaitFor(int fd, short events, int timeoutMs);
// The same up to a deadline, to the nanosecond rather than the millisecond,
// for a wait that must end no later than the fixed reply wait.
short WaitUntil(int fd, short events, PollClock::time_point deadline);

}  // namespace pelmar::transport
