// The yardstick for the Windows window's start-up figures: an empty dialog of
// the panel's size (576 x 327 dialog units of the same font), built in memory
// the same way and started and ended the same way.
// windows.h before every other system header, which builds on it.
#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "ui/layout/dialog_template.h"
#include "ui/win32/dialog_resource.h"

namespace {

bool exitWhenShown = false;

INT_PTR CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      if (exitWhenShown) PostMessageW(window, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(window, IDOK);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  exitWhenShown = __argc > 1 && std::strcmp(__argv[1], "--exit-when-shown") == 0;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const pelmar::layout::DialogTemplate bare{"Bare", 576, 327, {}};
  const pelmar::win32::DialogResource resource(bare, true);
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                 static_cast<LPCDLGTEMPLATEW>(resource.data()), nullptr, BareProc,
                                 0) == IDOK
             ? 0
             : 1;
}
