#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/memory_view.h"

namespace pelmar::tools {

using panel::TrackbarState;

// The scripted panel's window: controls held in memory, message boxes printed
// as "<caption>: <text>", the file chooser answered by the script.
class CliView : public panel::MemoryView {
 public:
  CliView(std::ostream& messages, std::string applicationName)
      : messages_(messages), applicationName_(std::move(applicationName)) {}

  void ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) override;
  void NoteCommandFileLine(std::uint64_t fileLine) override { fileLine_ = fileLine; }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override;

  void SetChecked(int id, bool on) { checked[id] = on; }
  bool IsEnabled(int id) { return enabled[id]; }
  const TrackbarState& Trackbar(int id) { return trackbars[id]; }
  void SetNextChoice(std::optional<std::string> path) { nextChoice = std::move(path); }
  // Holds messages back, each tied to the command file line it came from, so
  // that a check can print them in line order together with its warnings.
  void HoldFileNotes() { holdNotes_ = true; }
  // A warning about a command file line that the panel passes over silently.
  void AddWarning(std::uint64_t fileLine, std::string_view text);
  // The held messages and warnings in line order, as "line N: ...". A message
  // that belongs to no line (the file cannot be opened or read) is a message
  // box like any other: it goes out as one now.
  std::vector<std::string> TakeFileNotes();
  bool HasFileNotes() const { return !notes_.empty(); }

  bool problemShown() const { return problemShown_; }

 private:
  std::ostream& messages_;
  std::string applicationName_;
  struct FileNote {
    std::uint64_t fileLine;
    std::string text;
  };

  std::uint64_t fileLine_ = 0;
  bool holdNotes_ = false;
  std::vector<FileNote> notes_;
  bool problemShown_ = false;
};

}  // namespace pelmar::tools
