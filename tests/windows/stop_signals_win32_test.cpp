#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "system/stop_signals.h"
#include "system/win32/console_control.h"

namespace pelmar::system {
namespace {

// Ctrl+C and Ctrl+Break reach pelmar-cli.exe as the stop signals a Linux
// shell sends, so that it ends between actions as it does there, and a wait
// at once, though it sleeps without waking until then; the first one caught
// is the one the program ends by. (A closing console is noted as SIGTERM
// too, but its handler then holds the system's thread until the program has
// put its port back, so it is not called here.)
TEST(ConsoleStop, CtrlCAndCtrlBreakAreNotedAsTheStopSignalsFirstOneKept) {
  ASSERT_EQ(CaughtStopSignal(), 0);
  CatchStopSignals();
  EXPECT_FALSE(WaitForStopSignal(std::chrono::milliseconds(20))) << "the limit ended it";
  EXPECT_FALSE(NoteConsoleControl(CTRL_LOGOFF_EVENT)) << "left to the system";
  EXPECT_EQ(CaughtStopSignal(), 0);
  // From the system's own thread, as the console's events come.
  BOOL taken = FALSE;
  std::thread console([&taken] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    taken = NoteConsoleControl(CTRL_C_EVENT);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForStopSignal(std::chrono::minutes(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
      << "Ctrl+C ended the wait";
  console.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(CaughtStopSignal(), SIGINT);
  EXPECT_TRUE(WaitForStopSignal(std::chrono::minutes(1))) << "once caught, no wait sleeps";
  EXPECT_TRUE(NoteConsoleControl(CTRL_BREAK_EVENT));
  EXPECT_EQ(CaughtStopSignal(), SIGINT) << "the first stop is the one the program ends by";
}

}  // namespace
}  // namespace pelmar::system
