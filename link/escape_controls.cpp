/*
 * Copies a text byte by byte, writing control bytes and backslashes as visible escapes, so no tab
 * or line break is left.
 */
#include "link/escape_controls.h"

#include <cstdio>

namespace pelmar::link {

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Compared unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative and
    // pass for a control character.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // Doubled, so a backslash and a "t" in the text differ from an escaped tab.
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", byte);
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace pelmar::link
