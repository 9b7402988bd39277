#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system/posix/file_descriptor.h"
#include "system/text_file.h"

namespace pelmar::system {
namespace {

// A name beside the target, on the same file system, so that the rename
// that puts it in place is one step; hidden, as an editor's would be.
std::string TemporaryName(const std::string& path, unsigned attempt) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + ".pelmar-save-" + std::to_string(::getpid()) + '-' + std::to_string(attempt);
}

std::uint32_t WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return static_cast<std::uint32_t>(errno);
    }
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::uint32_t SaveTextFile(const std::string& path, std::string_view text) {
  // Created with 0666 so that the umask has its say, as for any new file.
  std::string temporary;
  FileDescriptor file;
  for (unsigned attempt = 0; !file; ++attempt) {
    temporary = TemporaryName(path, attempt);
    file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file && (errno != EEXIST || attempt == 100)) return static_cast<std::uint32_t>(errno);
  }
  std::uint32_t error = 0;
  // A file replaced keeps the permissions it had.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
    error = static_cast<std::uint32_t>(errno);
  }
  if (!error) error = WriteAll(file.get(), text);
  // A full disk may say so only here.
  if (!error && ::fsync(file.get()) != 0) error = static_cast<std::uint32_t>(errno);
  if (::close(file.release()) != 0 && !error) error = static_cast<std::uint32_t>(errno);
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = static_cast<std::uint32_t>(errno);
  }
  if (error) ::unlink(temporary.c_str());
  return error;
}

}  // namespace pelmar::system
