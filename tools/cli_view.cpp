#include "tools/cli_view.h"

#include <algorithm>

namespace pelmar::tools {

void CliView::SetTrackbarRange(int id, int minimum, int maximum) {
  TrackbarState& t = trackbars_[id];
  t.minimum = minimum;
  t.maximum = std::max(minimum, maximum);  // an empty range shows its minimum alone
  t.position = std::clamp(t.position, t.minimum, t.maximum);
}

void CliView::SetTrackbarPosition(int id, int position) {
  TrackbarState& t = trackbars_[id];
  t.position = std::clamp(position, t.minimum, t.maximum);
}

void CliView::ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) {
  ++messageCount_;
  if (icon != model::MessageIcon::None) problemShown_ = true;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (showFileLines_ && fileLine_ != 0) messages_ << "line " << fileLine_ << ": ";
  messages_ << (caption ? *caption : std::string_view(applicationName_)) << ": ";
  for (char c : text) {
    messages_ << c;
    if (c == '\n') messages_ << "  ";
  }
  messages_ << '\n';
}

std::optional<std::string> CliView::ChooseExistingFile(std::span<const panel::FileFilter>) {
  return nextChoice_;
}

}  // namespace pelmar::tools
