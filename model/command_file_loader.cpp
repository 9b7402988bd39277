#include "model/command_file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "model/command_line_parser.h"
#include "model/file_descriptor.h"
#include "model/line_reader.h"

namespace pelmar::model {
namespace {

bool IsComment(const StoredLine& line) {
  if (line.length < 2) return false;
  return (line.text[0] == '/' && line.text[1] == '/') ||
         (line.text[0] == ';' && line.text[1] == ';');
}

// Opens the file for reading, or gives the errno. A directory is refused here
// rather than at the first read, as it cannot be a command file.
int OpenForReading(const char* path, int& error) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    error = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

std::uint32_t OpenFailureCode(int error) {
  switch (error) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    default:
      return 1;
  }
}

LoadOutcome LoadCommandFile(CommandTable& table, const char* path, LoaderHost& host) {
  int error = 0;
  FileDescriptor file(OpenForReading(path, error));
  if (file.get() < 0) {
    // The path is data: it is appended, never used as a format.
    const std::string text = std::string("Can't open file ") + path +
                             ", error = " + std::to_string(OpenFailureCode(error)) + "\n";
    host.ShowMessage(text, std::nullopt, MessageIcon::None);
    return LoadOutcome::OpenFailed;
  }
  host.SetFileNameText(path);

  // The reader's buffer is too large for the stack of a GUI thread to carry lightly.
  auto reader = std::make_unique<LineReader>(file.get());
  std::int32_t stored = 0;
  std::uint64_t fileLine = 0;
  while (stored < kMaxStoredLines) {
    StoredLine& line = table.storedLines[static_cast<std::size_t>(stored)];
    std::size_t length = 0;
    bool overflow = false;
    const LineReader::Status status =
        reader->Next(line.text.data(), line.text.size(), length, overflow);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::Error) {
      table.storedLineCount = 0;
      const std::string text =
          std::string("Error reading file ") + path + ": " + std::strerror(reader->error());
      host.ShowMessage(text, std::nullopt, MessageIcon::Error);
      return LoadOutcome::ReadFailed;
    }
    ++fileLine;
    line.fileLine = fileLine;
    line.length = static_cast<std::uint16_t>(length);
    line.tooLong = overflow;
    if (IsComment(line)) continue;
    ++stored;
  }
  table.storedLineCount = stored;

  table.clear();
  for (std::int32_t i = 0; i < stored; ++i) {
    const StoredLine& line = table.storedLines[static_cast<std::size_t>(i)];
    host.BeginDefinitionLine(line.fileLine);
    const std::optional<CommandSlot> slot = ParseDefinitionLine(
        std::string_view(line.text.data(), line.length), line.tooLong, line.fileLine, host);
    if (!slot) continue;
    if (slot->isButton()) {
      table.addButton(*slot);
    } else {
      table.addSlider(*slot);
    }
  }
  table.freshLoad = 1;
  return LoadOutcome::Loaded;
}

}  // namespace pelmar::model
