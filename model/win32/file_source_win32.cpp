#include "model/win32/file_source_win32.h"

#include <windows.h>

#include <string>

#include "system/system_error_text.h"
#include "system/win32/wide_text.h"

namespace pelmar::model {
namespace {

// A command file read through its handle.
class HandleSource final : public FileSource {
 public:
  explicit HandleSource(HANDLE file) : file_(file) {}
  ~HandleSource() override { ::CloseHandle(file_); }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  std::optional<std::size_t> Read(char* buffer, std::size_t capacity) override {
    const DWORD asked = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!::ReadFile(file_, buffer, asked, &got, nullptr)) {
      error_ = ::GetLastError();
      return std::nullopt;
    }
    return got;
  }
  std::string ErrorText() const override {
    const std::string text = system::SystemErrorText(error_);
    return text.empty() ? "error " + std::to_string(error_) : text;
  }

 private:
  HANDLE file_;
  DWORD error_ = 0;
};

// Anything the path names that is not a plain file on a disk: looked at
// before opening, since opening a device can act on it (a serial line raises
// its modem lines).
bool NamesSomethingElse(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

}  // namespace

std::uint32_t OpenFailureCode(std::uint32_t systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return kBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return kAccessDenied;
    case ERROR_SHARING_VIOLATION:
      return kSharingViolation;
    case ERROR_LOCK_VIOLATION:
      return kLockViolation;
    default:
      return kGenericFailure;
  }
}

// Others may read and write the file while the panel reads it, as an editor
// that keeps it open would; the panel only reads.
// Paths are UTF-8 inside the program: the wide call opens any name the
// chooser can show, where the 8-bit one knows only the system's code page.
std::unique_ptr<FileSource> OpenCommandFile(const char* utf8Path, std::uint32_t& causeCode) {
  const std::wstring path = system::WideFromUtf8(utf8Path);
  if (NamesSomethingElse(path)) {
    causeCode = kNotARegularFile;
    return nullptr;
  }
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    causeCode = OpenFailureCode(::GetLastError());
    return nullptr;
  }
  // The path may have changed between the look and the open.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    causeCode = kNotARegularFile;
    return nullptr;
  }
  return std::make_unique<HandleSource>(file);
}

}  // namespace pelmar::model
