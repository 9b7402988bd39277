#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/command_table.h"
#include "model/message_sink.h"

namespace pelmar::panel {

struct FileFilter {
  std::string_view description;
  std::string_view pattern;
};

// What the panel logic needs of a window: controls reached by id, modal
// message boxes, and a chooser for an existing file. The window implements
// it; so do the scripted panel and the tests.
class PanelView : public model::MessageSink {
 public:
  // A command file's names and labels come as UTF-8, whatever the file's
  // encoding; other texts (a path) as the bytes they are.
  virtual void SetControlText(int id, std::string_view text) = 0;
  // For the address box: the text of the selected item.
  virtual std::string GetControlText(int id) = 0;
  virtual void SetTrackbarRange(int id, int minimum, int maximum) = 0;
  // A position outside the range is drawn at the nearer end.
  virtual void SetTrackbarPosition(int id, int position) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  virtual bool IsChecked(int id) = 0;
  // Shows a chooser with the filters (the first selected) and an empty name;
  // nothing when the operator cancels.
  virtual std::optional<std::string> ChooseExistingFile(std::span<const FileFilter> filters) = 0;
  // A modal box with Yes and No; true for Yes. A view that asks nobody (the
  // scripted panel) answers No, which leaves everything as it was.
  virtual bool AskYesNo(std::string_view /*text*/) { return false; }
  // A message box as ShowMessage shows it, with a second button beside OK
  // whose caption is `offer`; true when that one was pressed. A view that
  // offers nothing (the scripted panel) shows the message and answers
  // false, which leaves everything as OK would.
  virtual bool ShowMessageOffering(std::string_view text, model::Caption caption,
                                   model::MessageIcon icon, std::string_view /*offer*/) {
    ShowMessage(text, caption, icon);
    return false;
  }
  // Told before each command file line is checked, so that a view can say
  // which line a message came from.
  virtual void NoteCommandFileLine(std::uint64_t /*fileLine*/) {}
  // Told of a definition the loader dropped without a word for want of a
  // slot, so that a checking tool can point at it.
  virtual void NoteDroppedDefinition(std::uint64_t /*fileLine*/,
                                     model::DroppedDefinition /*kind*/) {}
};

}  // namespace pelmar::panel
