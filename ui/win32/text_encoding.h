#pragma once

#include <string>
#include <string_view>

namespace pelmar::win32 {

// Panel texts are bytes: a command file's UTF-8, or Latin-1 where they are
// not UTF-8. Controls show UTF-16.
std::wstring PanelTextToWide(std::string_view text);
// What the operator typed, as the panel reads it: UTF-8.
std::string WideToPanelText(std::wstring_view text);

}  // namespace pelmar::win32
