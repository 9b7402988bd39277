/*
 * Turns message boxes into text, written at once to the message stream or, while notes are held,
 * kept with a file line number. TakeFileNotes then hands the kept notes over in file order and
 * empties the store.
 */
#include "tools/cli_view.h"

#include <algorithm>
#include <sstream>

namespace pelmar::tools {

void CliView::ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) {
  MemoryView::ShowMessage(text, caption, icon);
  if (icon == model::MessageIcon::Error || icon == model::MessageIcon::Warning) {
    problemShown_ = true;
  }
  // The output adds its own line end, so one final one goes; "a\nb\n" comes out as "name: a" with
  // "b" indented by two spaces below it.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::ostringstream line;
  line << (caption ? *caption : std::string_view(applicationName_)) << ": ";
  for (char c : text) {
    line << c;
    if (c == '\n') line << "  ";
  }
  if (holdNotes_) {
    notes_.push_back({fileLine_, line.str()});
  } else {
    messages_ << line.str() << '\n';
  }
}

void CliView::NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) {
  AddWarning(fileLine, kind == model::DroppedDefinition::Slider
                           ? "slider definition beyond the 20 slider rows: the panel drops it"
                           : "button definition beyond the 10 buttons: the panel drops it");
}

void CliView::AddWarning(std::uint64_t fileLine, std::string_view text) {
  // Outside a check the panel stays as silent as the window.
  if (holdNotes_) notes_.push_back({fileLine, "warning: " + std::string(text)});
}

std::vector<std::string> CliView::TakeFileNotes() {
  // Stable, so notes on the same line keep the order they were added in.
  std::stable_sort(notes_.begin(), notes_.end(),
                   [](const FileNote& a, const FileNote& b) { return a.fileLine < b.fileLine; });
  std::vector<std::string> lines;
  for (const FileNote& note : notes_) {
    if (note.fileLine == 0) {
      messages_ << note.text << '\n';
    } else {
      lines.push_back("line " + std::to_string(note.fileLine) + ": " + note.text);
    }
  }
  notes_.clear();
  return lines;
}

}  // namespace pelmar::tools
