#include "system/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace pelmar::system {
namespace {

volatile sig_atomic_t caught = 0;
int pipeFds[2] = {-1, -1};

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  if (caught == 0) caught = signal;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Full pipe: a byte is already waiting, which is all a reader needs.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &number, 1);
  errno = savedErrno;
}

}  // namespace

void CatchStopSignals() {
  if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait under way returns early; every wait retries on EINTR.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

int CaughtStopSignal() {
  return caught;
}

int StopSignalReadFd() {
  return pipeFds[0];
}

bool WaitForStopSignal(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + limit;
  while (caught == 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    // The pipe is never read here: once written it stays readable, as every
    // later wait should see. Without it (-1), poll only sleeps.
    pollfd entry{pipeFds[0], POLLIN, 0};
    const int timeout = left > 3'600'000 ? 3'600'000 : static_cast<int>(left);
    if (::poll(&entry, 1, timeout) < 0 && errno != EINTR) {
      // A poll that cannot run (no memory left) still keeps the pause.
      std::this_thread::sleep_until(until);
      return caught != 0;
    }
  }
  return true;
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // not reached: the default action of these signals ends the process
}

}  // namespace pelmar::system
