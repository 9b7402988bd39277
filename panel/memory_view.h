#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "panel/panel_view.h"

namespace pelmar::panel {

struct TrackbarState {
  int minimum = 0;
  int maximum = 0;
  int position = 0;  // as drawn: within the range
};

// The panel's controls held in memory, under the rules the window's controls
// follow, so that whatever runs the panel without a window (the scripted
// panel, the tests, the fuzzer) sees the state the window would show. A
// message box is counted and its text kept until the next one; a view that
// shows it somewhere says so itself.
class MemoryView : public PanelView {
 public:
  void SetControlText(int id, std::string_view text) override { texts[id] = std::string(text); }
  std::string GetControlText(int id) override { return texts[id]; }
  // A range whose maximum lies below its minimum holds its minimum alone (a
  // row of 0 values gets 0 to -1), and the thumb is drawn inside the range.
  void SetTrackbarRange(int id, int minimum, int maximum) override;
  // A position outside the range is drawn at the nearer end.
  void SetTrackbarPosition(int id, int position) override;
  void EnableControl(int id, bool enabled) override { this->enabled[id] = enabled; }
  bool IsChecked(int id) override { return checked[id]; }
  void ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) override;
  std::optional<std::string> ChooseExistingFile(std::span<const FileFilter> filters) override;

  std::map<int, std::string> texts;
  std::map<int, TrackbarState> trackbars;
  std::map<int, bool> enabled;
  std::map<int, bool> checked;
  // What the file chooser answers: a path, or nothing for a cancellation.
  std::optional<std::string> nextChoice;
  int messageCount = 0;
  std::string lastMessage;
};

}  // namespace pelmar::panel
