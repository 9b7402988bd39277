#pragma once

#include <string>
#include <string_view>

namespace pelmar::win32 {

// Panel texts are UTF-8 (system texts and paths included); bytes that are
// not show as Latin-1 rather than not at all. Controls show UTF-16.
std::wstring PanelTextToWide(std::string_view text);
// What the operator typed, as the panel reads it: UTF-8.
std::string WideToPanelText(std::wstring_view text);

}  // namespace pelmar::win32
