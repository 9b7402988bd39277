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

// Opens a command file without ever waiting: only a regular file is one. On
// failure gives nothing and sets `causeCode` to the code that the open
// failure message shows (2: no such file, 3: bad path, 4: too many open
// files, 5: access denied or not a regular file, 1: anything else).
std::unique_ptr<FileSource> OpenCommandFile(const char* path, std::uint32_t& causeCode);

}  // namespace pelmar::model
