/*
 * Builds the message shown when a save fails. SaveFailureText starts from the system's words for
 * the code, or the number if there are none, and for a refusal wraps them in a sentence about what
 * the name leads to.
 */
#include "system/text_file.h"

#include "system/system_error_text.h"

namespace pelmar::system {
namespace {

std::string_view NotAFileText(NotAFile kind) {
  switch (kind) {
    case NotAFile::Folder:
      return "a folder";
    case NotAFile::Device:
      return "a device";
    case NotAFile::Pipe:
      return "a named pipe";
    case NotAFile::Socket:
      return "a socket";
    case NotAFile::None:
    case NotAFile::Other:
      break;
  }
  return "something else";
}

}  // namespace

std::string SaveFailureText(std::string_view path, const SaveResult& result) {
  std::string reason = SystemErrorText(result.error);
  if (reason.empty()) reason = "error " + std::to_string(result.error);
  if (result.refused != NotAFile::None) {
    std::string what(path);
    if (!result.throughLink) {
      what += " is ";
    } else if (result.target.empty()) {
      what += " is a link to ";
    } else {
      // A link "out" to the folder /tmp reads "out is a link to /tmp, a folder, not a regular file
      // (...)", with the system's words in the brackets.
      what += " is a link to " + result.target + ", ";
    }
    reason =
        what + std::string(NotAFileText(result.refused)) + ", not a regular file (" + reason + ")";
  }
  return "Cannot save " + std::string(path) + ":\n" + reason;
}

}  // namespace pelmar::system
