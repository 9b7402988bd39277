/*
 * Rewrites control bytes as printable escapes in one pass that both public functions share; they
 * differ only in whether a backslash is doubled.
 */
#include "link/escape_controls.h"

#include <cstdio>

namespace pelmar::link {
namespace {

std::string Escaped(std::string_view text, bool doubleBackslashes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped, breaking
    // UTF-8 text.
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
      case '\\':
        // Doubled, a backslash followed by t stays distinct from an escaped tab.
        out += doubleBackslashes ? "\\\\" : "\\";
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

}  // namespace

std::string EscapeControls(std::string_view text) {
  return Escaped(text, true);
}

std::string EscapeControlsInPath(std::string_view path) {
  return Escaped(path, false);
}

}  // namespace pelmar::link
