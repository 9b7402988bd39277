#pragma once

#include <optional>
#include <ostream>
#include <string>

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

  void SetChecked(int id, bool on) { checked[id] = on; }
  bool IsEnabled(int id) { return enabled[id]; }
  const TrackbarState& Trackbar(int id) { return trackbars[id]; }
  void SetNextChoice(std::optional<std::string> path) { nextChoice = std::move(path); }

  bool problemShown() const { return problemShown_; }

 private:
  std::ostream& messages_;
  std::string applicationName_;
  bool problemShown_ = false;
};

}  // namespace pelmar::tools
