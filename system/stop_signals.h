#pragma once

#include <chrono>

namespace pelmar::system {

// SIGINT, SIGTERM and SIGHUP end the programs the way closing them does: what
// is open is closed (a serial line gets back the settings it had), then the
// process ends by the same signal, so that a shell sees the usual status.
// SIGPIPE too: a reader that has gone (a trace piped into head) ends the
// program as it would by default, but with the line put back first. The
// write that raised it fails with EPIPE and the program carries on to the
// next place where it looks for a stop. The programs' socket writes all pass
// MSG_NOSIGNAL, so only their own output raises it.
//
// The handler only notes the signal and writes its number to a pipe; the
// program's one thread looks at the note between actions (and between a
// sweep's exchanges) or waits on the pipe.
void CatchStopSignals();

// The signal caught first, 0 while none was.
int CaughtStopSignal();

// Becomes readable once a stop signal was caught; -1 before CatchStopSignals.
int StopSignalReadFd();

// Sleeps until a stop signal is caught or `limit` has passed, without waking
// in between (an idle program costs nothing); true when one was caught.
// Before CatchStopSignals it only sleeps.
bool WaitForStopSignal(std::chrono::milliseconds limit);

// Ends the process by `signal` with its default action.
[[noreturn]] void EndBySignal(int signal);

}  // namespace pelmar::system
