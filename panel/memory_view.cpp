/*
 * Keeps a trackbar's position inside its range whichever is set last, and answers boxes and
 * choosers at once.
 */
#include "panel/memory_view.h"

#include <algorithm>

namespace pelmar::panel {

void MemoryView::SetTrackbarRange(int id, int minimum, int maximum) {
  TrackbarState& t = trackbars[id];
  t.minimum = minimum;
  t.maximum = std::max(minimum, maximum);
  // A narrower range pulls the thumb in: position 7 under 0 to 4 becomes 4.
  t.position = std::clamp(t.position, t.minimum, t.maximum);
}

void MemoryView::SetTrackbarPosition(int id, int position) {
  TrackbarState& t = trackbars[id];
  t.position = std::clamp(position, t.minimum, t.maximum);
}

void MemoryView::ShowMessage(std::string_view text, model::Caption, model::MessageIcon) {
  ++messageCount;
  lastMessage = std::string(text);
}

std::optional<std::string> MemoryView::ChooseExistingFile(std::span<const FileFilter>) {
  return nextChoice;
}

}  // namespace pelmar::panel
