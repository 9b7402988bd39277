#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelmar::model {

// A command file opened for reading. The loader reads through this, so that
// it knows nothing of the system's file calls; each platform opens files in
// its own folder (model/posix, model/win32).
class FileSource {
 public:
  virtual ~FileSource() = default;
  // Up to `capacity` bytes into `buffer`: the count read, 0 at the end of
  // the file, nothing when the read failed (ErrorText tells why).
  virtual std::optional<std::size_t> Read(char* buffer, std::size_t capacity) = 0;
  // The system's text for the failure of the last read.
  virtual std::string ErrorText() const = 0;
};

// The cause codes that the open failure message shows, as Windows numbers
// them; every platform maps its own errors onto these.
inline constexpr std::uint32_t kGenericFailure = 1;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kBadPath = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
// Another program holds the file open without sharing it, or has locked the
// part to be read (Windows only).
inline constexpr std::uint32_t kSharingViolation = 11;
inline constexpr std::uint32_t kLockViolation = 12;
// A folder, a device or a pipe is refused as Windows refuses a folder: the
// path names something that exists, so "not found" or "bad path" would
// mislead, and the panel will not read it.
inline constexpr std::uint32_t kNotARegularFile = kAccessDenied;

// Opens a command file without ever waiting: only a regular file is one. On
// failure gives nothing and sets `causeCode` to one of the codes above.
std::unique_ptr<FileSource> OpenCommandFile(const char* path, std::uint32_t& causeCode);

}  // namespace pelmar::model
