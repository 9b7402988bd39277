#include "ui/win32/dialog_resource.h"

// windows.h before every other system header, which builds on it.
#include <windows.h>

#include <commctrl.h>

#include <cstring>

namespace pelmar::win32 {
namespace {

using K = layout::ControlKind;

// The predefined window classes of a template item, by atom.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kComboBoxClass = 0x0085;

constexpr char kDialogFont[] = "MS Shell Dlg";
constexpr std::uint16_t kDialogFontPoints = 8;

std::uint16_t ClassAtom(K kind) {
  switch (kind) {
    case K::PushButton:
    case K::DefaultPushButton:
    case K::GroupBox:
    case K::CheckBox:
      return kButtonClass;
    case K::EditBox:
    case K::ReadOnlyEditBox:
      return kEditClass;
    case K::PortCombo:
    case K::SpeedCombo:
    case K::AddressCombo:
      return kComboBoxClass;
    case K::StaticText:
    case K::PlainText:
    case K::CentredText:
    case K::Bitmap:
    case K::Icon:
    case K::Trackbar:
      break;
  }
  return kStaticClass;
}

}  // namespace

std::uint32_t ControlStyle(const layout::ControlTemplate& control) {
  DWORD style = WS_CHILD | (control.visible ? WS_VISIBLE : 0);
  switch (control.kind) {
    case K::PushButton:
      return style | WS_TABSTOP | BS_PUSHBUTTON;
    case K::DefaultPushButton:
      return style | WS_TABSTOP | BS_DEFPUSHBUTTON;
    case K::StaticText:
      return style | SS_LEFT;
    case K::PlainText:
      return style | SS_LEFT | SS_NOPREFIX;
    case K::CentredText:
      return style | SS_CENTER;
    case K::PortCombo:
      // Scrolls sideways as text is typed: network forms are longer than the
      // box is wide, and without it the box refuses every further character.
      return style | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL;
    case K::SpeedCombo:
      return style | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;
    case K::AddressCombo:
      return style | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    case K::EditBox:
      return style | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    case K::ReadOnlyEditBox:
      return style | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY;
    case K::Bitmap:
      return style | SS_BITMAP;
    case K::Icon:
      return style | SS_ICON;
    case K::GroupBox:
      return style | BS_GROUPBOX;
    case K::CheckBox:
      return style | WS_TABSTOP | BS_AUTOCHECKBOX;
    case K::Trackbar:
      return style | WS_TABSTOP | TBS_HORZ | TBS_BOTH | TBS_NOTICKS;
  }
  return style;
}

DialogResource::DialogResource(const layout::DialogTemplate& layout, bool mainWindow) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
  if (mainWindow) style |= WS_VISIBLE;
  DoubleWord(style);
  DoubleWord(mainWindow ? WS_EX_APPWINDOW : 0);
  Word(static_cast<std::uint16_t>(layout.controls.size()));
  Word(0);  // x, y: the window centres itself when it is created
  Word(0);
  Word(static_cast<std::uint16_t>(layout.width));
  Word(static_cast<std::uint16_t>(layout.height));
  Word(0);  // no menu
  Word(0);  // the standard dialog class
  Text(layout.caption);
  Word(kDialogFontPoints);
  Text(kDialogFont);
  for (const layout::ControlTemplate& control : layout.controls) Item(control);
}

void DialogResource::DoubleWord(std::uint32_t value) {
  Word(static_cast<std::uint16_t>(value & 0xFFFF));
  Word(static_cast<std::uint16_t>(value >> 16));
}

// Template texts are ASCII; a wider character set would need a conversion.
void DialogResource::Text(const char* text) {
  for (const char* c = text; *c; ++c) Word(static_cast<unsigned char>(*c));
  Word(0);
}

void DialogResource::AlignToDoubleWord() {
  if (words_.size() % 2) Word(0);
}

void DialogResource::Item(const layout::ControlTemplate& control) {
  AlignToDoubleWord();
  DoubleWord(ControlStyle(control));
  DoubleWord(0);
  Word(static_cast<std::uint16_t>(control.x));
  Word(static_cast<std::uint16_t>(control.y));
  Word(static_cast<std::uint16_t>(control.width));
  Word(static_cast<std::uint16_t>(control.height));
  Word(static_cast<std::uint16_t>(control.id ? control.id : 0xFFFF));
  if (control.kind == K::Trackbar) {
    Text(TRACKBAR_CLASSA);
  } else {
    Word(0xFFFF);
    Word(ClassAtom(control.kind));
  }
  // A picture names its resource by number; every other control its caption.
  if (control.kind == K::Bitmap || control.kind == K::Icon) {
    Word(0xFFFF);
    Word(control.kind == K::Bitmap ? kLogoBitmap : kAboutIcon);
  } else {
    Text(control.caption);
  }
  Word(0);  // no creation data
}

}  // namespace pelmar::win32
