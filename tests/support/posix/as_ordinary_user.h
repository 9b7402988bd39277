#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace pelmar::testing {

// Runs `body` in a child process with the rights of an ordinary user and gives
// its result (0 for success, or the number of the step that failed; -1 when
// the child could not be set up). Root passes through a terminal's exclusive
// mode, so faults that only bind ordinary users never show in a suite run as
// root unless it drops its rights: the device is handed to "nobody" first.
inline int RunAsOrdinaryUser(const std::string& device, const std::function<int()>& body) {
  const bool root = ::geteuid() == 0;
  const passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
  if (root && nobody == nullptr) return -1;
  const uid_t uid = root ? nobody->pw_uid : 0;
  const gid_t gid = root ? nobody->pw_gid : 0;
  if (root && ::chown(device.c_str(), uid, gid) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(255);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int result = WEXITSTATUS(status);
  return result == 255 ? -1 : result;
}

}  // namespace pelmar::testing
