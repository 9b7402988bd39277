#pragma once

#include <string>
#include <string_view>

namespace pelmar::win32 {

// Panel texts are bytes: UTF-8 where they are whole UTF-8, Latin-1 where
// not (a path in the system's code page). Controls show UTF-16.
std::wstring PanelTextToWide(std::string_view text);
// What the operator typed, as the panel reads it: UTF-8.
std::string WideToPanelText(std::wstring_view text);

}  // namespace pelmar::win32
