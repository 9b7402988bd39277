#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel/panel_view.h"
#include "support/recorded_message.h"

namespace pelmar::testing {

struct TrackbarState {
  int minimum = 0;
  int maximum = 0;
  int position = 0;  // as drawn: within the range
};

// A PanelView that keeps the controls' state and records every call in order.
class FakePanelView : public panel::PanelView {
 public:
  void SetControlText(int id, std::string_view text) override {
    texts[id] = std::string(text);
    log.push_back("text " + std::to_string(id) + " " + std::string(text));
  }
  std::string GetControlText(int id) override { return texts[id]; }
  void SetTrackbarRange(int id, int minimum, int maximum) override {
    trackbars[id].minimum = minimum;
    trackbars[id].maximum = maximum;
  }
  void SetTrackbarPosition(int id, int position) override {
    TrackbarState& t = trackbars[id];
    t.position = std::max(t.minimum, std::min(position, t.maximum));
  }
  void EnableControl(int id, bool enabled) override { this->enabled[id] = enabled; }
  bool IsChecked(int id) override { return checked[id]; }
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    messages.push_back({std::string(text),
                        caption ? std::optional<std::string>(std::string(*caption)) : std::nullopt,
                        icon});
    log.push_back("message " + std::string(text));
  }
  std::optional<std::string> ChooseExistingFile(
      std::span<const panel::FileFilter> filters) override {
    chooserFilters.assign(filters.begin(), filters.end());
    ++chooserShown;
    return nextChoice;
  }

  std::map<int, std::string> texts;
  std::map<int, TrackbarState> trackbars;
  std::map<int, bool> enabled;
  std::map<int, bool> checked;
  std::vector<RecordedMessage> messages;
  std::vector<std::string> log;
  std::optional<std::string> nextChoice;
  std::vector<panel::FileFilter> chooserFilters;
  int chooserShown = 0;
};

}  // namespace pelmar::testing
