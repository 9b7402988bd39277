/*
 * Holds the program's two dialogs as plain tables that the Qt side walks from top to bottom,
 * making one widget for each entry. Both tables are function statics, built on the first call and
 * alive until the program ends, so callers can keep references. Ids come through small constexpr
 * helpers from the panel's own tables, so that one slot number ties a row's name box, trackbar and
 * value box together. The order of entries matters: it sets the tab order, and its place in the
 * list gives a control without an id its object name.
 */
#include "ui/layout/dialog_template.h"

#include <cstddef>

#include "panel/control_ids.h"
#include "ui/layout/version.h"

namespace pelmar::layout {

using K = ControlKind;

namespace {

// The ids come from the panel's one table, so that the window cannot bind a
// control the panel does not address.
constexpr int Name(std::size_t slot) {
  // Slots count from 0: 0 to 9 fill the left column of the command list and 10 to 19 the right
  // one, so Name(10) stands level with Name(0) at y 30.
  return panel::kSliderRows[slot].nameBox;
}
constexpr int Bar(std::size_t slot) {
  // A row must use the same slot for Name, Bar and Value. The trackbar's id is what its events
  // carry to the panel; the coordinates only decide where it is drawn.
  return panel::kSliderRows[slot].trackbar;
}
constexpr int Value(std::size_t slot) {
  return panel::kSliderRows[slot].valueBox;
}
constexpr int Button(std::size_t k) {
  // Buttons count from 1, as their captions do, while the array counts from 0: Button(1) reads
  // element 0 and Button(10) element 9. k must not be 0, since the unsigned k - 1 would wrap round
  // to a huge index.
  return panel::kCommandButtons[k - 1];
}

}  // namespace

// The 576 by 327 units are the area inside the window frame. Positions count from its top left
// corner, also for controls inside a group box, since the widgets are all children of the dialog
// itself.
const DialogTemplate& MainDialogTemplate() {
  // The hidden OK and HELP buttons need their entries because the panel window looks up their ids
  // and connects their clicks; without an entry that lookup would give null.
  static const DialogTemplate dialog{
      "Pelmar_14",
      576,
      327,
      {
          {panel::kOkButton, K::DefaultPushButton, "OK", 116, 265, 18, 14, false},
          {panel::kCancelButton, K::PushButton, "Cancel", 509, 239, 50, 14},
          {0, K::CentredText, "VISCA csv-Filename", 18, 286, 83, 8},
          {panel::kPortBox, K::PortCombo, "", 256, 253, 48, 54},
          {0, K::StaticText, "Port:", 236, 256, 17, 8},
          {panel::kSpeedBox, K::SpeedCombo, "", 257, 272, 48, 108},
          {0, K::StaticText, "Speed:", 232, 275, 24, 8},
          {panel::kOpenButton, K::PushButton, "Open", 311, 271, 50, 14},
          {panel::kBrowseButton, K::PushButton, "...", 386, 297, 29, 14},
          {panel::kFileNameBox, K::EditBox, "", 21, 297, 357, 14},
          {panel::kHelpButton, K::PushButton, "HELP", 21, 264, 50, 14, false},
          {0, K::Bitmap, ":/pelmar/bitmap131.png", 447, 288, 111, 30},
          {Bar(0), K::Trackbar, "", 94, 30, 100, 15},
          {Name(0), K::ReadOnlyEditBox, "", 29, 30, 62, 14},
          {Value(0), K::ReadOnlyEditBox, "", 194, 30, 40, 14},
          {panel::kAddressBox, K::AddressCombo, "", 76, 239, 48, 83},
          {0, K::StaticText, "Camera address", 20, 241, 53, 8},
          {Name(1), K::ReadOnlyEditBox, "", 29, 50, 62, 14},
          {Bar(1), K::Trackbar, "", 94, 50, 100, 15},
          {Value(1), K::ReadOnlyEditBox, "", 194, 50, 40, 14},
          {Name(2), K::ReadOnlyEditBox, "", 29, 69, 62, 14},
          {Bar(2), K::Trackbar, "", 94, 69, 100, 15},
          {Value(2), K::ReadOnlyEditBox, "", 194, 69, 40, 14},
          {Name(3), K::ReadOnlyEditBox, "", 29, 88, 62, 14},
          {Name(4), K::ReadOnlyEditBox, "", 29, 107, 62, 14},
          {Name(5), K::ReadOnlyEditBox, "", 29, 127, 62, 14},
          {Name(6), K::ReadOnlyEditBox, "", 29, 146, 62, 14},
          {Name(7), K::ReadOnlyEditBox, "", 29, 165, 62, 14},
          {Bar(3), K::Trackbar, "", 94, 88, 100, 15},
          {Bar(4), K::Trackbar, "", 94, 107, 100, 15},
          {Bar(5), K::Trackbar, "", 94, 127, 100, 15},
          {Bar(6), K::Trackbar, "", 94, 145, 100, 15},
          {Bar(7), K::Trackbar, "", 94, 164, 100, 15},
          {Value(3), K::ReadOnlyEditBox, "", 194, 88, 40, 14},
          {Value(4), K::ReadOnlyEditBox, "", 194, 107, 40, 14},
          {Value(5), K::ReadOnlyEditBox, "", 194, 127, 40, 14},
          {Value(6), K::ReadOnlyEditBox, "", 194, 145, 40, 14},
          {Value(7), K::ReadOnlyEditBox, "", 194, 164, 40, 14},
          {Name(10), K::ReadOnlyEditBox, "", 270, 30, 62, 14},
          {Name(11), K::ReadOnlyEditBox, "", 270, 50, 62, 14},
          {Name(12), K::ReadOnlyEditBox, "", 270, 69, 62, 14},
          {Name(13), K::ReadOnlyEditBox, "", 270, 88, 61, 14},
          {Name(14), K::ReadOnlyEditBox, "", 270, 108, 62, 14},
          {Name(15), K::ReadOnlyEditBox, "", 270, 127, 62, 14},
          {Bar(10), K::Trackbar, "", 335, 30, 100, 15},
          {Bar(11), K::Trackbar, "", 335, 49, 100, 15},
          {Bar(12), K::Trackbar, "", 335, 68, 100, 15},
          {Bar(13), K::Trackbar, "", 335, 88, 100, 15},
          {Bar(14), K::Trackbar, "", 335, 107, 100, 15},
          {Bar(15), K::Trackbar, "", 335, 126, 100, 15},
          {Value(10), K::ReadOnlyEditBox, "", 435, 30, 40, 14},
          {Value(11), K::ReadOnlyEditBox, "", 435, 48, 40, 14},
          {Value(12), K::ReadOnlyEditBox, "", 435, 67, 40, 14},
          {Value(13), K::ReadOnlyEditBox, "", 435, 87, 40, 14},
          {Value(14), K::ReadOnlyEditBox, "", 435, 106, 40, 14},
          {Value(15), K::ReadOnlyEditBox, "", 435, 126, 40, 14},
          {0, K::GroupBox, "Command List", 18, 14, 552, 214},
          {0, K::GroupBox, "VISCA COM Port", 219, 234, 147, 59},
          {0, K::CentredText, "Version 1.4; date 21 Nov 2018", 453, 270, 101, 8},
          {panel::kConnectButton, K::PushButton, "Connect", 442, 239, 50, 14},
          {panel::kReplySupportBox, K::CheckBox, "Reply Support", 378, 242, 61, 10},
          {Button(1), K::PushButton, "Button1", 492, 30, 66, 14},
          {Name(16), K::ReadOnlyEditBox, "", 270, 145, 62, 14},
          {Name(17), K::ReadOnlyEditBox, "", 270, 165, 62, 14},
          {Name(18), K::ReadOnlyEditBox, "", 270, 185, 62, 14},
          {Name(19), K::ReadOnlyEditBox, "", 270, 204, 62, 14},
          {Bar(16), K::Trackbar, "", 335, 145, 100, 15},
          {Bar(17), K::Trackbar, "", 335, 164, 100, 15},
          {Bar(18), K::Trackbar, "", 335, 184, 100, 15},
          {Bar(19), K::Trackbar, "", 335, 203, 100, 15},
          {Value(16), K::ReadOnlyEditBox, "", 435, 145, 40, 14},
          {Value(17), K::ReadOnlyEditBox, "", 435, 165, 40, 14},
          {Value(18), K::ReadOnlyEditBox, "", 435, 185, 40, 14},
          {Value(19), K::ReadOnlyEditBox, "", 435, 204, 40, 14},
          {Name(9), K::ReadOnlyEditBox, "", 29, 203, 62, 14},
          {Bar(8), K::Trackbar, "", 94, 184, 100, 15},
          {Bar(9), K::Trackbar, "", 94, 203, 100, 15},
          {Value(8), K::ReadOnlyEditBox, "", 194, 184, 40, 14},
          {Value(9), K::ReadOnlyEditBox, "", 194, 203, 40, 14},
          {Name(8), K::ReadOnlyEditBox, "", 29, 184, 62, 14},
          {Button(2), K::PushButton, "Button2", 492, 49, 66, 14},
          {Button(3), K::PushButton, "Button3", 492, 67, 66, 14},
          {Button(4), K::PushButton, "Button4", 492, 86, 66, 14},
          {Button(5), K::PushButton, "Button5", 492, 106, 66, 14},
          {Button(6), K::PushButton, "Button6", 492, 126, 66, 14},
          {Button(7), K::PushButton, "Button7", 492, 145, 66, 14},
          {Button(8), K::PushButton, "Button8", 492, 165, 66, 14},
          {Button(9), K::PushButton, "Button9", 492, 185, 66, 14},
          {Button(10), K::PushButton, "Button10", 492, 204, 66, 14},
      },
  };
  return dialog;
}

// Its one entry with an id is the OK button, which CAboutDlg picks out by number to close the box;
// the picture and the texts have id 0.
const DialogTemplate& AboutDialogTemplate() {
  // Captions are held as bare pointers, so an entry must name text that lives as long as the
  // table. String literals do, and so does the kVersionText array.
  static const DialogTemplate dialog{
      "About Pelmar",
      170,
      62,
      {
          {0, K::Icon, ":/pelmar/icon128-48.png", 14, 14, 20, 20},
          {0, K::PlainText, kVersionText, 42, 14, 114, 8},
          {0, K::StaticText, "VISCA camera control panel", 42, 26, 114, 8},
          {panel::kOkButton, K::DefaultPushButton, "OK", 113, 41, 50, 14},
      },
  };
  return dialog;
}

}  // namespace pelmar::layout
