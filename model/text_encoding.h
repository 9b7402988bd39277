#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::model {

// How a command file's texts are to be read. Decided once per file: a file
// saved in UTF-8 and one saved in a Windows code page can hold the same bytes
// in a single text, but never across a whole file.
enum class TextEncoding : std::uint8_t {
  Utf8,
  Latin1,  // any other file: every byte one character, as a code page shows most
};

struct Utf8Scan {
  std::size_t wholeBytes;  // leading bytes that form whole UTF-8 characters
  bool cutAtEnd;           // the rest is the start of one character that the text's end cut
};

// How far a text is valid UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF).
Utf8Scan ScanUtf8(std::string_view text);

// The longest start of `text` of at most `limit` bytes that ends between
// characters, for a text cut to a buffer: half a character would make the
// whole text unreadable as UTF-8.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

// Whether the bytes of a line are UTF-8; a line whose tail was cut may end
// inside a character.
bool IsUtf8Line(std::string_view line, bool tailCut);

// A text of the command file as UTF-8: a Latin-1 text byte for byte; a UTF-8
// text less a last character that the 15-byte cut of names and labels split.
std::string ToUtf8(std::string_view text, TextEncoding encoding);

}  // namespace pelmar::model
