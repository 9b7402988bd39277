#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel/memory_view.h"
#include "support/recorded_message.h"

namespace pelmar::testing {

using panel::TrackbarState;

// The panel's controls in memory, recording every text and message in order
// and every message box and file chooser shown.
class FakePanelView : public panel::MemoryView {
 public:
  void SetControlText(int id, std::string_view text) override {
    MemoryView::SetControlText(id, text);
    log.push_back("text " + std::to_string(id) + " " + std::string(text));
  }
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    MemoryView::ShowMessage(text, caption, icon);
    messages.push_back({std::string(text),
                        caption ? std::optional<std::string>(std::string(*caption)) : std::nullopt,
                        icon});
    // Shares one log with the control texts so that their order can be checked; caption and icon
    // are kept in messages alone.
    log.push_back("message " + std::string(text));
  }
  std::optional<std::string> ChooseExistingFile(
      std::span<const panel::FileFilter> filters) override {
    // Replaces the filters of an earlier chooser, while chooserShown keeps counting.
    chooserFilters.assign(filters.begin(), filters.end());
    ++chooserShown;
    return MemoryView::ChooseExistingFile(filters);
  }

  bool AskYesNo(std::string_view text) override {
    questions.emplace_back(text);
    log.push_back("question " + std::string(text));
    return answerYes;
  }

  // A box with a second button: recorded as any box, its offer kept, and
  // taken or not as told.
  bool ShowMessageOffering(std::string_view text, model::Caption caption, model::MessageIcon icon,
                           std::string_view offer) override {
    ShowMessage(text, caption, icon);
    offers.emplace_back(offer);
    return takeOffer;
  }

  std::vector<RecordedMessage> messages;
  // The second buttons offered, and whether the operator takes them.
  std::vector<std::string> offers;
  bool takeOffer = false;
  // The Yes/No questions asked, and the answer each gets.
  std::vector<std::string> questions;
  bool answerYes = false;
  std::vector<std::string> log;
  std::vector<panel::FileFilter> chooserFilters;
  int chooserShown = 0;
};

}  // namespace pelmar::testing
