// Started by the ConsoleStop tests: ends by a stop (EndBySignal) while a
// thread of its own holds the loader's lock for ever, as the system's thread
// that brings a Ctrl+C holds it while it starts and while it ends. What it
// printed must still reach its standard output.
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "system/stop_signals.h"

namespace {

using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);

HANDLE held = nullptr;

DWORD WINAPI HoldLoaderLock(void*) {
  const auto lock = reinterpret_cast<LockLoaderLock>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (lock == nullptr || lock(0, nullptr, &cookie) != 0) return 1;
  ::SetEvent(held);
  ::Sleep(INFINITE);
  return 0;
}

}  // namespace

int main() {
  // Whole buffers, as for a file: what is printed stays until a flush.
  std::setvbuf(stdout, nullptr, _IOFBF, 4096);
  held = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = ::CreateThread(nullptr, 0, HoldLoaderLock, nullptr, 0, nullptr);
  if (held == nullptr || thread == nullptr) return 2;
  const HANDLE either[] = {held, thread};
  // The thread ends only if it could not take the lock.
  if (::WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) return 3;
  // Left in the C runtime's buffer: the stop writes it.
  std::fputs("loader lock held elsewhere\n", stdout);
  pelmar::system::EndBySignal(SIGINT);
}
