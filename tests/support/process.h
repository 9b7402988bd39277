/*
 * Runs a program and gives back its exit status and what it wrote to each stream. The output goes
 * to temporary files, not pipes, so a program that writes a lot can't block on a full pipe while
 * its parent waits. The files are read after the wait and then removed.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pelmar::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program to its end with its output caught in files.
inline ProcessResult RunProcess(const std::vector<std::string>& args) {
  // Writable arrays, because mkstemp puts the real name in place of the X's.
  char outPath[] = "/tmp/pelmar-out-XXXXXX";
  char errPath[] = "/tmp/pelmar-err-XXXXXX";
  const int outFd = ::mkstemp(outPath);
  const int errFd = ::mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // A program that reads its input gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessResult result;
  pid_t pid = 0;
  // No search of PATH is made, so the first argument must be a path. A failed start leaves the
  // status at -1.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  ::unlink(outPath);
  ::unlink(errPath);
  return result;
}

}  // namespace pelmar::testing
