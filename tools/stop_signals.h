#pragma once

namespace pelmar::tools {

// SIGINT, SIGTERM and SIGHUP end the programs the way closing them does: what
// is open is closed (a serial line gets back the settings it had), then the
// process ends by the same signal, so that a shell sees the usual status.
//
// The handler only notes the signal and writes its number to a pipe; the
// program's one thread looks at the note between actions or waits on the pipe.
void CatchStopSignals();

// The signal caught first, 0 while none was.
int CaughtStopSignal();

// Becomes readable once a stop signal was caught; -1 before CatchStopSignals.
int StopSignalReadFd();

// Ends the process by `signal` with its default action.
[[noreturn]] void EndBySignal(int signal);

}  // namespace pelmar::tools
