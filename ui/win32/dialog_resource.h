#pragma once

#include <cstdint>
#include <vector>

#include "ui/layout/dialog_template.h"

namespace pelmar::win32 {

// Resource numbers of the program's pictures.
inline constexpr int kAppIcon = 134;
inline constexpr int kAboutIcon = 128;
inline constexpr int kLogoBitmap = 131;

// A dialog template in the system's in-memory form (DLGTEMPLATE and its
// items, DWORD-aligned), built from the layout table that every window shares,
// ready for DialogBoxIndirectParamW.
class DialogResource {
 public:
  // `mainWindow`: visible on creation and with a taskbar button of its own.
  DialogResource(const layout::DialogTemplate& layout, bool mainWindow);

  const void* data() const { return words_.data(); }

 private:
  void Word(std::uint16_t value) { words_.push_back(value); }
  void DoubleWord(std::uint32_t value);
  void Text(const char* text);
  void AlignToDoubleWord();
  void Item(const layout::ControlTemplate& control);

  std::vector<std::uint16_t> words_;
};

// The window style of a control of the layout table (child, visible, tab
// stop and the kind's own bits).
std::uint32_t ControlStyle(const layout::ControlTemplate& control);

}  // namespace pelmar::win32
