#include <windows.h>

#include <algorithm>
#include <string>

#include "system/text_file.h"
#include "system/win32/wide_text.h"

namespace pelmar::system {
namespace {

std::string WithWindowsLineEnds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

SaveResult Ended(DWORD code) {
  SaveResult result;
  result.error = code;
  return result;
}

SaveResult Refused(NotAFile kind, bool throughLink, const std::wstring& target) {
  // A folder says what the system says of writing to one; a device, a
  // console or a pipe takes the text without a file to show for it.
  SaveResult result = Ended(kind == NotAFile::Folder ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
  result.refused = kind;
  result.throughLink = throughLink;
  if (throughLink) result.target = Utf8FromWide(target);
  return result;
}

// NUL, CON, COM1 and the rest name devices in every folder (and, before
// Windows 11, with any extension); the system's full form of such a name,
// as of any other in the device space, starts with \\.\ — a name never
// opened to look at it, since opening a COM port or a console has effects
// of its own.
bool NamesADevice(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  return full.starts_with(LR"(\\.\)");
}

// The name a link (a symbolic link, a junction) leads to, in the form an
// operator reads: the system gives \\?\C:\folder\file or \\?\UNC\server\share.
std::wstring FinalName(HANDLE file) {
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return {};
  std::wstring name(needed, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, name.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return {};
  name.resize(length);
  if (name.starts_with(LR"(\\?\UNC\)")) return LR"(\\)" + name.substr(8);
  if (name.starts_with(LR"(\\?\)") && name.size() > 5 && name[5] == L':') return name.substr(4);
  return name;
}

}  // namespace

SaveResult SaveTextFile(const std::string& utf8Path, std::string_view lines) {
  const std::wstring path = WideFromUtf8(utf8Path);
  if (NamesADevice(path)) return Refused(NotAFile::Device, false, {});
  // The text goes where a link leads; a rename would put the file in the
  // link's place. A link to nothing is refused with the system's words.
  std::wstring file = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Ended(error);
  } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // No access asked: only what the name leads to is looked at.
    const HANDLE target =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return Ended(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(target) == FILE_TYPE_DISK;
    const bool described = GetFileInformationByHandle(target, &information) != 0;
    const DWORD describeError = GetLastError();
    const std::wstring final = disk ? FinalName(target) : std::wstring();
    CloseHandle(target);
    if (!disk) return Refused(NotAFile::Device, true, {});
    if (!described) return Ended(describeError);
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Refused(NotAFile::Folder, true, final);
    }
    if (final.empty()) return Ended(ERROR_PATH_NOT_FOUND);
    file = final;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Refused(NotAFile::Folder, false, {});
  }

  const std::string text = WithWindowsLineEnds(lines);
  // A name of the system's choosing beside the target, so that the rename is
  // on the same disk and no file of the operator's is taken for it.
  const std::size_t slash = file.find_last_of(L"\\/");
  const std::wstring folder(slash == std::wstring::npos
                                ? std::wstring_view(L".")
                                : std::wstring_view(file).substr(0, slash + 1));
  wchar_t temporaryName[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), L"pel", 0, temporaryName)) return Ended(GetLastError());
  const std::wstring temporary = temporaryName;
  const HANDLE output = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return Ended(error);
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < text.size() && !error) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(output, text.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (!error) error = ERROR_WRITE_FAULT;
    }
    done += written;
  }
  if (!error && !FlushFileBuffers(output)) error = GetLastError();
  CloseHandle(output);
  if (!error && !MoveFileExW(temporary.c_str(), file.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error) DeleteFileW(temporary.c_str());
  return Ended(error);
}

}  // namespace pelmar::system
