/*
 * Loads a command file in two passes. The first reads lines into table.storedLines, leaves out
 * comments and settles the text encoding; the second clears the table and parses the stored lines
 * into buttons and sliders. A file that fails to open or read returns before the clear, so the
 * earlier definitions stay. The second pass reads storedLines after clear(), which therefore must
 * leave them alone.
 */
#include "model/command_file_loader.h"

#include <memory>
#include <string>

#include "model/command_line_parser.h"
#include "model/file_source.h"
#include "model/line_reader.h"
#include "model/text_encoding.h"

namespace pelmar::model {

LoadOutcome LoadCommandFile(CommandTable& table, const char* path, LoaderHost& host) {
  std::uint32_t causeCode = 0;
  const std::unique_ptr<FileSource> file = OpenCommandFile(path, causeCode);
  if (!file) {
    // The path is data: it is appended, never used as a format.
    const std::string text =
        std::string("Can't open file ") + path + ", error = " + std::to_string(causeCode) + "\n";
    host.ShowMessage(text, std::nullopt, MessageIcon::None);
    return LoadOutcome::OpenFailed;
  }
  host.SetFileNameText(path);

  // The reader's buffer is too large for the stack of a GUI thread to carry lightly.
  auto reader = std::make_unique<LineReader>(*file);
  std::int32_t stored = 0;
  std::uint64_t fileLine = 0;
  bool allUtf8 = true;
  // Reading stops once the store is full, so later lines are neither parsed nor counted in the
  // encoding check.
  while (stored < kMaxStoredLines) {
    StoredLine& line = table.storedLines[static_cast<std::size_t>(stored)];
    std::size_t length = 0;
    bool overflow = false;
    const LineReader::Status status =
        reader->Next(line.text.data(), line.text.size(), length, overflow);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::Error) {
      // Some entries already hold lines of the new file, so the count is zeroed to keep the
      // mixture from being used.
      table.storedLineCount = 0;
      const std::string text = std::string("Error reading file ") + path + ": " + file->ErrorText();
      host.ShowMessage(text, std::nullopt, MessageIcon::Error);
      return LoadOutcome::ReadFailed;
    }
    ++fileLine;
    line.fileLine = fileLine;
    line.length = static_cast<std::uint16_t>(length);
    line.tooLong = overflow;
    // Comments count too: they are the file's bytes as much as the names.
    allUtf8 = allUtf8 && IsUtf8Line(std::string_view(line.text.data(), line.length), overflow);
    if (IsCommentLine(std::string_view(line.text.data(), line.length))) continue;
    ++stored;
  }
  table.storedLineCount = stored;

  table.clear();
  // One line that is not UTF-8 makes the whole file Latin-1.
  table.textEncoding = allUtf8 ? TextEncoding::Utf8 : TextEncoding::Latin1;
  for (std::int32_t i = 0; i < stored; ++i) {
    const StoredLine& line = table.storedLines[static_cast<std::size_t>(i)];
    host.BeginDefinitionLine(line.fileLine);
    const std::optional<CommandSlot> slot = ParseDefinitionLine(
        std::string_view(line.text.data(), line.length), line.tooLong, line.fileLine, host);
    if (!slot) continue;
    if (slot->isButton()) {
      // A definition the table does not take is reported and the load goes on, still ending as
      // Loaded.
      if (!table.addButton(*slot))
        host.NoteDroppedDefinition(line.fileLine, DroppedDefinition::Button);
    } else if (!table.addSlider(*slot)) {
      host.NoteDroppedDefinition(line.fileLine, DroppedDefinition::Slider);
    }
  }
  table.freshLoad = 1;
  return LoadOutcome::Loaded;
}

}  // namespace pelmar::model
