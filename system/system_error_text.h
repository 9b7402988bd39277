#pragma once

#include <cstdint>
#include <string>

namespace pelmar::system {

// The system's text for one of its error codes (an errno value, a Windows
// error code), in UTF-8, without a trailing line break; empty where the
// system has none. Every layer that shows a system error reads its words here.
std::string SystemErrorText(std::uint32_t code);

}  // namespace pelmar::system
