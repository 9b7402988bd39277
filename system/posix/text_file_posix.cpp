#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "system/posix/file_descriptor.h"
#include "system/text_file.h"

namespace pelmar::system {
namespace {

// As many links as Linux itself follows for one name before it says ELOOP.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name beside the target, on the same file system, so that the rename
// that puts it in place is one step; hidden, as an editor's would be.
std::string TemporaryName(const std::string& path, unsigned attempt) {
  return FolderOf(path) + ".pelmar-save-" + std::to_string(::getpid()) + '-' +
         std::to_string(attempt);
}

SaveResult Ended(int code) {
  SaveResult result;
  result.error = static_cast<std::uint32_t>(code);
  return result;
}

NotAFile KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return NotAFile::Folder;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return NotAFile::Device;
  if (S_ISFIFO(mode)) return NotAFile::Pipe;
  if (S_ISSOCK(mode)) return NotAFile::Socket;
  return NotAFile::Other;
}

// Where the link `link` leads, read as the system reads it: a relative
// target from the link's own folder.
int FollowLink(std::string& link) {
  std::array<char, PATH_MAX> target;
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == target.size()) return ENAMETOOLONG;
  const std::string_view text(target.data(), static_cast<std::size_t>(length));
  link =
      !text.empty() && text.front() == '/' ? std::string(text) : FolderOf(link) + std::string(text);
  return 0;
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

SaveResult SaveTextFile(const std::string& path, std::string_view text) {
  // What the name leads to, links followed as any open would follow them.
  struct stat reached {};
  const bool exists = ::stat(path.c_str(), &reached) == 0;
  if (!exists && errno != ENOENT) return Ended(errno);
  // The name the new file takes: a rename puts it in place of a link, not of
  // the file behind it, so the links are walked to their end here.
  std::string file = path;
  bool linked = false;
  bool fileExists = false;
  struct stat last {};
  for (int links = 0;; ++links) {
    if (::lstat(file.c_str(), &last) != 0) {
      if (errno != ENOENT) return Ended(errno);
      break;
    }
    fileExists = true;
    if (!S_ISLNK(last.st_mode)) break;
    if (links == kMostLinks) return Ended(ELOOP);
    linked = true;
    fileExists = false;
    if (const int error = FollowLink(file)) return Ended(error);
  }
  const bool sameFile =
      fileExists && exists && last.st_dev == reached.st_dev && last.st_ino == reached.st_ino;
  if (exists && !S_ISREG(reached.st_mode)) {
    // A rename would put a file where the device or pipe was (as root, in
    // place of /dev/null) or fail on a folder: neither is a save.
    SaveResult refused = Ended(S_ISDIR(reached.st_mode) ? EISDIR : ENOTSUP);
    refused.refused = KindOf(reached.st_mode);
    refused.throughLink = linked;
    if (linked && sameFile) refused.target = file;
    return refused;
  }
  // A file reached by a name that is no longer its own (an unlinked file's
  // /proc link): no name here would replace it.
  if (exists && !sameFile) return Ended(ENOENT);

  // Created with 0666 so that the umask has its say, as for any new file.
  std::string temporary;
  FileDescriptor output;
  for (unsigned attempt = 0; !output; ++attempt) {
    temporary = TemporaryName(file, attempt);
    output.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!output && (errno != EEXIST || attempt == 100)) return Ended(errno);
  }
  std::uint32_t error = 0;
  // A file replaced keeps the permissions it had.
  if (exists && ::fchmod(output.get(), reached.st_mode & 07777) != 0) {
    error = static_cast<std::uint32_t>(errno);
  }
  if (!error) error = WriteAll(output.get(), text);
  // A full disk may say so only here.
  if (!error && ::fsync(output.get()) != 0) error = static_cast<std::uint32_t>(errno);
  if (::close(output.release()) != 0 && !error) error = static_cast<std::uint32_t>(errno);
  if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) {
    error = static_cast<std::uint32_t>(errno);
  }
  if (error) ::unlink(temporary.c_str());
  return Ended(static_cast<int>(error));
}

}  // namespace pelmar::system
