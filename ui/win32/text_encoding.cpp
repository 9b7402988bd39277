#include "ui/win32/text_encoding.h"

#include <windows.h>

#include "model/text_encoding.h"

namespace pelmar::win32 {

std::wstring PanelTextToWide(std::string_view text) {
  if (text.empty()) return {};
  // The same rule as the Linux window's: whole UTF-8 shows as UTF-8.
  if (model::ScanUtf8(text).wholeBytes == text.size()) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), wide);
    return result;
  }
  // Anything else: each byte is the Latin-1 character of its value.
  std::wstring result;
  result.reserve(text.size());
  for (char c : text) result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return result;
}

std::string WideToPanelText(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes, nullptr, nullptr);
  }
  return result;
}

}  // namespace pelmar::win32
