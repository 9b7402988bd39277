#include "system/system_error_text.h"

#include <windows.h>

#include "system/win32/system_error_text_win32.h"
#include "system/win32/wide_text.h"

namespace pelmar::system {

// The wide call: the 8-bit one gives the text in the system's code page,
// which no box could tell from UTF-8 ("Файл не найден." in code page 1251).
std::string SystemErrorTextIn(std::uint32_t code, std::uint16_t language) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result =
      length != 0 && text != nullptr ? Utf8FromWide({text, length}) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end with a line break, which a message box does not show.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

std::string SystemErrorText(std::uint32_t code) {
  return SystemErrorTextIn(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
}

}  // namespace pelmar::system
