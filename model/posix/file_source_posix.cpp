#include "model/posix/file_source_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "system/posix/file_descriptor.h"

namespace pelmar::model {
namespace {

bool FolderOfPathExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;  // the working directory
  const std::string folder(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A command file read through its descriptor.
class DescriptorSource final : public FileSource {
 public:
  explicit DescriptorSource(system::FileDescriptor file) : file_(std::move(file)) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t n = ::read(file_.get(), buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      error_ = errno;
      return std::nullopt;
    }
  }
  std::string ErrorText() const override { return std::strerror(error_); }

 private:
  system::FileDescriptor file_;
  int error_ = 0;
};

}  // namespace

std::uint32_t OpenFailureCode(int error, const char* path) {
  switch (error) {
    case ENOENT:
      return FolderOfPathExists(path) ? kFileNotFound : kBadPath;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kBadPath;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return kGenericFailure;
  }
}

// A FIFO waits in open(2) for a writer and a device such as /dev/zero never
// ends a line: either would hang the panel, so only a regular file is read. A
// path that shows something else is not even opened, as opening a device can
// act on its own (a serial line raises its modem lines, a watchdog arms). The
// path may change between the look and the open, so the opened file is looked
// at again, and O_NONBLOCK keeps that open from waiting on a FIFO.
std::unique_ptr<FileSource> OpenCommandFile(const char* path, std::uint32_t& causeCode) {
  struct stat info {};
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    causeCode = kNotARegularFile;
    return nullptr;
  }
  system::FileDescriptor file;
  do {
    file.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!file && errno == EINTR);
  if (!file) {
    causeCode = OpenFailureCode(errno, path);
    return nullptr;
  }
  if (::fstat(file.get(), &info) != 0) {
    causeCode = OpenFailureCode(errno, path);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    causeCode = kNotARegularFile;
    return nullptr;
  }
  // Reads of a regular file never wait anyway; the flag is cleared so that
  // nothing downstream has to think about EAGAIN.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    causeCode = OpenFailureCode(errno, path);
    return nullptr;
  }
  return std::make_unique<DescriptorSource>(std::move(file));
}

}  // namespace pelmar::model
