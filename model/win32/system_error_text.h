#pragma once

#include <cstdint>
#include <string>

namespace pelmar::model {

// The system's text for a Windows error code (FormatMessageA, the system's
// default language), without the line break it ends with; empty where the
// system has none. Every Windows layer shows errors through this one.
std::string SystemErrorText(std::uint32_t code);

}  // namespace pelmar::model
