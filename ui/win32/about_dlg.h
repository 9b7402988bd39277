#pragma once

#include <windows.h>

namespace pelmar::win32 {

// The About box, template 100 from the shared layout table.
class CAboutDlg {
 public:
  INT_PTR DoModal(HWND owner);
};

}  // namespace pelmar::win32
