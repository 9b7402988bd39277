#pragma once

#include <cstdint>
#include <string>

namespace pelmar::system {

// SystemErrorText in a language of the system's choosing (a Windows language
// id; 0 for the user's own), so that a test can ask for words outside the
// system's code page.
std::string SystemErrorTextIn(std::uint32_t code, std::uint16_t language);

}  // namespace pelmar::system
