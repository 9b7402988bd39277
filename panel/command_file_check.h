#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/message_sink.h"
#include "panel/memory_view.h"

namespace pelmar::panel {

// A message box as one line of text: "<caption>: <text>", each further line
// of the text indented by two blanks; a box without a caption of its own
// carries the application's name.
std::string MessageLine(std::string_view text, model::Caption caption,
                        std::string_view applicationName);

// A slider row and a command button as the scripted panel prints them, one
// tab-separated line each ("row\t1\tGain\t22\t0\t7\t6", "button\t1\tPower On"),
// names and labels with their control characters escaped.
std::string RowLine(MemoryView& view, int slot);
std::string ButtonLine(MemoryView& view, int index);

// What a check of a command file found: the file loaded on a fresh panel,
// every line it refused, every definition it dropped without a word, and
// what it passes over in the file's shape.
struct CommandFileCheck {
  // Boxes that belong to no line (the file cannot be opened or read), as
  // MessageLine gives them.
  std::vector<std::string> fileMessages;
  // "line N: <box>" and "line N: warning: ...", in line order.
  std::vector<std::string> lineNotes;
  // The rows and buttons the file fills, as RowLine and ButtonLine give them.
  std::vector<std::string> panelLines;

  bool clean() const { return fileMessages.empty() && lineNotes.empty(); }
};

// Checks the command file at `path` on a panel of its own, whatever panel is
// running; `applicationName` captions the boxes that have no caption.
CommandFileCheck CheckCommandFile(const std::string& path, std::string_view applicationName);

}  // namespace pelmar::panel
