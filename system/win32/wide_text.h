#pragma once

#include <string>
#include <string_view>

namespace pelmar::system {

// Windows speaks UTF-16 in its wide calls; every text and path inside the
// program is UTF-8. These are the one way between the two, so that a path or
// a system text reads the same in every box, log and file, whatever the
// system's 8-bit code page. A sequence that is not UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace pelmar::system
