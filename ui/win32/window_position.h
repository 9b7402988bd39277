#pragma once

#include <windows.h>

namespace pelmar::win32 {

// The panel: centred on the screen's work area, as the operator expects of
// an application's only window.
void CentreOnWorkArea(HWND window);

// A box or a window the panel opens: centred over `owner`, kept on the work
// area of the owner's screen, so that it opens where the operator looks.
void CentreOver(HWND window, HWND owner);

}  // namespace pelmar::win32
