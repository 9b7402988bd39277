#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/panel_view.h"

namespace pelmar::tools {

struct TrackbarState {
  int minimum = 0;
  int maximum = 0;
  int position = 0;  // as drawn, within the range
};

// The scripted panel's window: controls held in memory, message boxes printed
// as "<caption>: <text>", the file chooser answered by the script.
class CliView : public panel::PanelView {
 public:
  CliView(std::ostream& messages, std::string applicationName)
      : messages_(messages), applicationName_(std::move(applicationName)) {}

  void SetControlText(int id, std::string_view text) override { texts_[id] = std::string(text); }
  std::string GetControlText(int id) override { return texts_[id]; }
  void SetTrackbarRange(int id, int minimum, int maximum) override;
  void SetTrackbarPosition(int id, int position) override;
  void EnableControl(int id, bool enabled) override { enabled_[id] = enabled; }
  bool IsChecked(int id) override { return checked_[id]; }
  void ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) override;
  std::optional<std::string> ChooseExistingFile(
      std::span<const panel::FileFilter> filters) override;
  void NoteCommandFileLine(std::uint64_t fileLine) override { fileLine_ = fileLine; }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override;

  void SetChecked(int id, bool checked) { checked_[id] = checked; }
  bool IsEnabled(int id) { return enabled_[id]; }
  const TrackbarState& Trackbar(int id) { return trackbars_[id]; }
  // What the chooser answers next: a path, or nothing for a cancellation.
  void SetNextChoice(std::optional<std::string> path) { nextChoice_ = std::move(path); }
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
  int messageCount() const { return messageCount_; }

 private:
  std::ostream& messages_;
  std::string applicationName_;
  std::map<int, std::string> texts_;
  std::map<int, TrackbarState> trackbars_;
  std::map<int, bool> enabled_;
  std::map<int, bool> checked_;
  std::optional<std::string> nextChoice_;
  struct FileNote {
    std::uint64_t fileLine;
    std::string text;
  };

  std::uint64_t fileLine_ = 0;
  bool holdNotes_ = false;
  std::vector<FileNote> notes_;
  bool problemShown_ = false;
  int messageCount_ = 0;
};

}  // namespace pelmar::tools
