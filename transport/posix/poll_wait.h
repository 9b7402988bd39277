#pragma once

#include <chrono>
#include <optional>

namespace pelmar::link {

using PollClock = std::chrono::steady_clock;

// Milliseconds left until a deadline, for poll(); -1 (wait without end) for
// none, 0 once it has passed.
int MillisecondsUntil(const std::optional<PollClock::time_point>& deadline);

// Waits for the descriptor; gives poll's revents, or 0 when time ran out.
// An interrupted wait starts again; any other failure raises CSerialException.
short WaitFor(int fd, short events, int timeoutMs);

}  // namespace pelmar::link
