#include "ui/win32/text_encoding.h"

#include "model/text_encoding.h"
#include "system/win32/wide_text.h"

namespace pelmar::win32 {

std::wstring PanelTextToWide(std::string_view text) {
  // The same rule as the Linux window's: whole UTF-8 shows as UTF-8, which
  // is every text and path the program makes.
  if (model::ScanUtf8(text).wholeBytes == text.size()) return system::WideFromUtf8(text);
  // Anything else: each byte is the Latin-1 character of its value.
  std::wstring result;
  result.reserve(text.size());
  for (char c : text) result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return result;
}

std::string WideToPanelText(std::wstring_view text) {
  return system::Utf8FromWide(text);
}

}  // namespace pelmar::win32
