#pragma once

#include <string>

namespace pelmar::win32 {

// The executable's file name without its extension: the caption of a message
// box that has none of its own.
std::string ApplicationName();

}  // namespace pelmar::win32
