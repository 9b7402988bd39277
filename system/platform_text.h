#pragma once

#include <string>

namespace pelmar::system {

// The system the program runs on, in a few words for a report:
// "Linux 6.8.0-45-generic x86_64", "Windows 10.0.19045 x64", with Wine's
// version where Wine runs it.
std::string PlatformText();

}  // namespace pelmar::system
