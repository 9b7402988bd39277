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

}  // namespace

std::uint32_t SaveTextFile(const std::string& utf8Path, std::string_view lines) {
  const std::string text = WithWindowsLineEnds(lines);
  const std::wstring path = WideFromUtf8(utf8Path);
  // A name of the system's choosing beside the target, so that the rename is
  // on the same disk and no file of the operator's is taken for it.
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring folder(slash == std::wstring::npos
                                ? std::wstring_view(L".")
                                : std::wstring_view(path).substr(0, slash + 1));
  wchar_t temporaryName[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), L"pel", 0, temporaryName)) return GetLastError();
  const std::wstring temporary = temporaryName;
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return error;
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < text.size() && !error) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (!error) error = ERROR_WRITE_FAULT;
    }
    done += written;
  }
  if (!error && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  if (!error && !MoveFileExW(temporary.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error) DeleteFileW(temporary.c_str());
  return error;
}

}  // namespace pelmar::system
