#pragma once

#include <string>
#include <string_view>

namespace pelmar::link {

// Control characters (tabs above all) as escapes, so a text keeps its column.
std::string EscapeControls(std::string_view text);

}  // namespace pelmar::link
