#pragma once

#include <string>
#include <string_view>

namespace pelmar::link {

// Control characters (tabs above all) as escapes, so a text keeps its column.
std::string EscapeControls(std::string_view text);

// A path or a device's name as the system spells it: its control characters
// escaped as EscapeControls escapes them, its backslashes left alone. They
// are Windows' folder separator, and no Windows name holds a control
// character, so nothing there reads two ways.
std::string EscapeControlsInPath(std::string_view path);

}  // namespace pelmar::link
