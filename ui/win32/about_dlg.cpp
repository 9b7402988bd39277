/*
 * Runs a modal box from a template built in memory, centred over its owner, until OK or Cancel
 * ends it.
 */
#include "ui/win32/about_dlg.h"

#include "ui/layout/dialog_template.h"
#include "ui/win32/dialog_resource.h"
#include "ui/win32/window_position.h"

namespace pelmar::win32 {
namespace {

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      CentreOver(window, GetWindow(window, GW_OWNER));
      return TRUE;
    case WM_COMMAND:
      // Esc and the title bar's close button arrive as IDCANCEL too.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CAboutDlg::DoModal(HWND owner) {
  // The call below reads this buffer, so it must stay alive until then.
  const DialogResource resource(layout::AboutDialogTemplate(), false);
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                 static_cast<LPCDLGTEMPLATEW>(resource.data()), owner, AboutProc,
                                 0);
}

}  // namespace pelmar::win32
