#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>

#include "system/stop_signals.h"
#include "system/win32/console_control.h"

namespace pelmar::system {
namespace {

// Ctrl+C and Ctrl+Break reach pelmar-cli.exe as the stop signals a Linux
// shell sends, so that it ends between actions as it does there; the first
// one caught is the one the program ends by. (A closing console is noted as
// SIGTERM too, but its handler then holds the system's thread until the
// program has put its port back, so it is not called here.)
TEST(ConsoleStop, CtrlCAndCtrlBreakAreNotedAsTheStopSignalsFirstOneKept) {
  ASSERT_EQ(CaughtStopSignal(), 0);
  EXPECT_FALSE(NoteConsoleControl(CTRL_LOGOFF_EVENT)) << "left to the system";
  EXPECT_EQ(CaughtStopSignal(), 0);
  EXPECT_TRUE(NoteConsoleControl(CTRL_C_EVENT));
  EXPECT_EQ(CaughtStopSignal(), SIGINT);
  EXPECT_TRUE(NoteConsoleControl(CTRL_BREAK_EVENT));
  EXPECT_EQ(CaughtStopSignal(), SIGINT) << "the first stop is the one the program ends by";
}

}  // namespace
}  // namespace pelmar::system
