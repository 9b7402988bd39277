#pragma once

#include <vector>

namespace pelmar::layout {

enum class ControlKind {
  PushButton,
  DefaultPushButton,
  StaticText,
  PlainText,  // static text that shows "&" as itself, for the version line
  CentredText,
  PortCombo,     // editable drop-down, sorted
  SpeedCombo,    // editable drop-down, unsorted
  AddressCombo,  // drop-down list, not editable
  EditBox,
  ReadOnlyEditBox,
  Bitmap,
  Icon,
  GroupBox,
  CheckBox,
  Trackbar,
};

// One control of a dialog template. Positions and sizes are in dialog units;
// a combo box's height is the extent of its dropped list.
struct ControlTemplate {
  int id;  // 0 for controls without an id
  ControlKind kind;
  const char* caption;
  int x;
  int y;
  int width;
  int height;
  bool visible = true;
};

struct DialogTemplate {
  const char* caption;
  int width;
  int height;
  std::vector<ControlTemplate> controls;  // in creation and tab order
};

// The main window.
const DialogTemplate& MainDialogTemplate();
// The About box.
const DialogTemplate& AboutDialogTemplate();

}  // namespace pelmar::layout
