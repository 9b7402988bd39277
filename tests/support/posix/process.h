#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmar::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program started with its output caught in files, or with both its
// output and its errors going to `outputFd` (as `program 2>&1 | reader` runs
// it). SIGPIPE has its default action in it, as a shell gives it.
class StartedProcess {
 public:
  explicit StartedProcess(const std::vector<std::string>& args, int outputFd = -1) {
    outFd_ = ::mkstemp(outPath_);
    errFd_ = ::mkstemp(errPath_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd >= 0 ? outputFd : outFd_, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd >= 0 ? outputFd : errFd_, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~StartedProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(outFd_);
    ::close(errFd_);
    ::unlink(outPath_);
    ::unlink(errPath_);
  }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string OutSoFar() const { return ReadWhole(outPath_); }
  std::string ErrSoFar() const { return ReadWhole(errPath_); }
  // The first line of its output, without the newline, once it has written
  // it (a camera says there where it is served, then serves); empty when no
  // whole line came within `timeout`, long enough for a loaded machine to
  // start a program.
  std::string FirstLine(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string out = OutSoFar();
      if (const std::size_t end = out.find('\n'); end != std::string::npos) {
        return out.substr(0, end);
      }
      if (std::chrono::steady_clock::now() >= deadline) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits for the end and gives what the program wrote.
  ProcessResult Wait() {
    ProcessResult result;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      pid_ = 0;
    }
    result.out = ReadWhole(outPath_);
    result.err = ReadWhole(errPath_);
    return result;
  }

 private:
  char outPath_[23] = "/tmp/pelmar-out-XXXXXX";
  char errPath_[23] = "/tmp/pelmar-err-XXXXXX";
  int outFd_ = -1;
  int errFd_ = -1;
  pid_t pid_ = 0;
};

// Runs a program to its end with its output caught in files.
inline ProcessResult RunProcess(const std::vector<std::string>& args) {
  return StartedProcess(args).Wait();
}

}  // namespace pelmar::testing
