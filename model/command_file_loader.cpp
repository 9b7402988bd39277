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

constexpr std::uint32_t kGenericFailure = 1;
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kBadPath = 3;
constexpr std::uint32_t kTooManyOpenFiles = 4;
constexpr std::uint32_t kAccessDenied = 5;

// Anything but a regular file is refused as "access denied": the path names
// something that exists, so "not found" and "bad path" would mislead, and a
// directory, which Windows also refuses with this code, is one such thing; a
// FIFO or a device is refused alike, since its permissions do not matter: the
// panel will not read it.
constexpr std::uint32_t kNotARegularFile = kAccessDenied;

bool FolderOfPathExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;  // the working directory
  const std::string folder(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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
FileDescriptor OpenCommandFile(const char* path, std::uint32_t& causeCode) {
  struct stat info {};
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    causeCode = kNotARegularFile;
    return FileDescriptor();
  }
  FileDescriptor file;
  do {
    file.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!file && errno == EINTR);
  if (!file) {
    causeCode = OpenFailureCode(errno, path);
    return file;
  }
  if (::fstat(file.get(), &info) != 0) {
    causeCode = OpenFailureCode(errno, path);
    return FileDescriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    causeCode = kNotARegularFile;
    return FileDescriptor();
  }
  // Reads of a regular file never wait anyway; the flag is cleared so that
  // nothing downstream has to think about EAGAIN.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    causeCode = OpenFailureCode(errno, path);
    return FileDescriptor();
  }
  return file;
}

LoadOutcome LoadCommandFile(CommandTable& table, const char* path, LoaderHost& host) {
  std::uint32_t causeCode = 0;
  const FileDescriptor file = OpenCommandFile(path, causeCode);
  if (!file) {
    // The path is data: it is appended, never used as a format.
    const std::string text =
        std::string("Can't open file ") + path + ", error = " + std::to_string(causeCode) + "\n";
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
    if (IsCommentLine(std::string_view(line.text.data(), line.length))) continue;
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
      if (!table.addButton(*slot))
        host.NoteDroppedDefinition(line.fileLine, DroppedDefinition::Button);
    } else if (!table.addSlider(*slot)) {
      host.NoteDroppedDefinition(line.fileLine, DroppedDefinition::Slider);
    }
  }
  table.freshLoad = 1;
  return LoadOutcome::Loaded;
}

}  // namespace pelmar::model
