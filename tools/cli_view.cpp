/*
 * Prints the panel's message boxes and questions as lines, and remembers whether an error or
 * warning was among them.
 */
#include "tools/cli_view.h"

#include "panel/command_file_check.h"

namespace pelmar::tools {

void CliView::ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) {
  MemoryView::ShowMessage(text, caption, icon);
  if (icon == model::MessageIcon::Error || icon == model::MessageIcon::Warning) {
    // Never cleared, so later information boxes do not hide an earlier problem.
    problemShown_ = true;
  }
  messages_ << panel::MessageLine(text, caption, applicationName_) << '\n';
}

bool CliView::AskYesNo(std::string_view text) {
  if (beforeQuestion_) beforeQuestion_();
  messages_ << panel::MessageLine(text, std::nullopt, applicationName_) << '\n';
  return false;
}

}  // namespace pelmar::tools
