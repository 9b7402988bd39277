#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::system {

// Puts `text` (lines ended by '\n') in the file at `path` (UTF-8) whole, or
// leaves what was there as it was: the text goes to a new file beside it,
// which takes the old one's place only once all of it is on the disk, so
// that a full disk or a fault half way never leaves half a file. On Windows
// the lines end CR LF, as Notepad and the other tools there read them. 0
// once saved, else the system's code (errno, GetLastError()) from the step
// that failed, for SystemErrorText.
std::uint32_t SaveTextFile(const std::string& path, std::string_view text);

// What every program says when SaveTextFile fails: "Cannot save PATH:" and,
// on the next line, the system's words for `code` (its number where it has
// none).
std::string SaveFailureText(std::string_view path, std::uint32_t code);

}  // namespace pelmar::system
