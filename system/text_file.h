#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::system {

// What a name leads to that a save refuses: anything but a regular file,
// whose place a saved file would take, or which would swallow the text (a
// device, a pipe) while the save said it had succeeded.
enum class NotAFile : std::uint8_t { None, Folder, Device, Pipe, Socket, Other };

// How a save ended.
struct SaveResult {
  // 0 once saved, else the system's code (errno, GetLastError()) from the
  // step that failed, for SystemErrorText; for a refusal, the code that says
  // why in the system's words.
  std::uint32_t error = 0;
  // For a refusal: what the name (at the end of its links) leads to.
  NotAFile refused = NotAFile::None;
  // For a refusal: whether the name was a link, and the name of what it
  // leads to where there is one (a pipe reached through /proc has none).
  bool throughLink = false;
  std::string target;

  bool saved() const { return error == 0; }
};

// Puts `text` (lines ended by '\n') in the file at `path` (UTF-8) whole, or
// leaves what was there as it was: the text goes to a new file beside it,
// which takes the old one's place only once all of it is on the disk, so
// that a full disk or a fault half way never leaves half a file. A link is
// followed to the file it leads to, which is written the same way, and stays
// a link; a link to a name not there yet makes that file, as a shell's
// redirection would. A name that leads to no regular file (a folder, a
// device, a pipe) is refused and left as it was. On Windows the lines end
// CR LF, as Notepad and the other tools there read them.
SaveResult SaveTextFile(const std::string& path, std::string_view text);

// What every program says when SaveTextFile fails: "Cannot save PATH:" and,
// on the next line, the system's words for its code (its number where it
// has none), after what the name leads to for a refusal.
std::string SaveFailureText(std::string_view path, const SaveResult& result);

}  // namespace pelmar::system
