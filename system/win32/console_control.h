#pragma once

#include <windows.h>

namespace pelmar::system {

// The console control handler that CatchStopSignals installs: Ctrl+C is
// noted as SIGINT, Ctrl+Break and a console being closed as SIGTERM (the
// first one caught stays), and it says whether it took the event. Wine gives
// a program under test no console events, so the tests call it themselves.
BOOL WINAPI NoteConsoleControl(DWORD event);

}  // namespace pelmar::system
