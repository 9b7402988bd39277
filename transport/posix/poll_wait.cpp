/*
 * Waits on one descriptor with poll or ppoll: a caller either turns its deadline into a timeout
 * with MillisecondsUntil and passes that to WaitFor, or hands the deadline itself to WaitUntil.
 */
#include "transport/posix/poll_wait.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "transport/serial_exception.h"

namespace pelmar::transport {

int MillisecondsUntil(const std::optional<PollClock::time_point>& deadline) {
  if (!deadline) return -1;
  // Rounded up, so that 0.3 ms left gives 1 and the wait does not end before the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - PollClock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(left);
}

short WaitFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    // After a signal the whole timeoutMs starts again.
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready >= 0) return ready == 0 ? 0 : entry.revents;
    if (errno != EINTR) ThrowSerialException();
  }
}

short WaitUntil(int fd, short events, PollClock::time_point deadline) {
  pollfd entry{fd, events, 0};
  for (;;) {
    // Worked out anew after a signal, and held at zero because ppoll refuses a negative time.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(deadline - PollClock::now(), PollClock::duration::zero()));
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
    if (ready >= 0) return ready == 0 ? 0 : entry.revents;
    if (errno != EINTR) ThrowSerialException();
  }
}

}  // namespace pelmar::transport
