#pragma once

#include <functional>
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
  // Asks nobody and reads nothing: the question goes out as one line among
  // the boxes, and the answer is No, which leaves everything as it was.
  bool AskYesNo(std::string_view text) override;
  // Called before a question is written: the trace of the action that led
  // to it comes first.
  void SetBeforeQuestion(std::function<void()> beforeQuestion) {
    beforeQuestion_ = std::move(beforeQuestion);
  }

  void SetChecked(int id, bool on) { checked[id] = on; }
  bool IsEnabled(int id) { return enabled[id]; }
  const TrackbarState& Trackbar(int id) { return trackbars[id]; }
  void SetNextChoice(std::optional<std::string> path) { nextChoice = std::move(path); }

  bool problemShown() const { return problemShown_; }

 private:
  std::ostream& messages_;
  std::string applicationName_;
  bool problemShown_ = false;
  std::function<void()> beforeQuestion_;
};

}  // namespace pelmar::tools
