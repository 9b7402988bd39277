#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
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

// The handlers run on a thread of the system's own, which may still be
// starting or ending, with the loader's lock held, when the main thread has
// put everything back and ends the process. An end that waits for that lock,
// or takes the C runtime down with that thread killed wherever it was, can
// wait for ever: under Wine a share stopped by Ctrl+C then sometimes never
// ended. The child here holds the lock on a thread of its own for ever and
// ends by the stop: it must end at once, with Ctrl+C's status and its
// buffered output written.
TEST(ConsoleStop, EndsWithCtrlCsStatusWhileAnotherThreadHoldsTheLoaderLock) {
  char self[MAX_PATH];
  std::string path(self, ::GetModuleFileNameA(nullptr, self, sizeof self));
  path = path.substr(0, path.find_last_of("\\/") + 1) + "pelmar_end_by_signal_child.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&output, &writeEnd, &inherit, 1 << 16));
  ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeEnd;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::string command = "\"" + path + "\"";
  PROCESS_INFORMATION child{};
  const BOOL started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &child);
  ::CloseHandle(writeEnd);
  ASSERT_TRUE(started) << path << ": error " << ::GetLastError();
  // One that waits for the lock never ends by itself: it is ended after a
  // minute, to fail rather than hang.
  const DWORD waited = ::WaitForSingleObject(child.hProcess, 60'000);
  if (waited != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 1);
    ::WaitForSingleObject(child.hProcess, INFINITE);
  }
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the stop did not end the process";
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  std::string text;
  char buffer[256];
  DWORD got = 0;
  while (::ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  // Written in text mode.
  EXPECT_EQ(text, "loader lock held elsewhere\r\n");
  ::CloseHandle(output);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
}

}  // namespace
}  // namespace pelmar::system
