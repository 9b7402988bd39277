/*
 * Centres a window on its screen or over its owner and keeps it inside the work area, the part of
 * the screen that the taskbar leaves free.
 */
#include "ui/win32/window_position.h"

#include <algorithm>

namespace pelmar::win32 {
namespace {

// Moves `window` so that its frame's centre is at `centre`, as far as the
// work area `area` lets it.
void MoveCentreTo(HWND window, POINT centre, const RECT& area) {
  RECT frame{};
  GetWindowRect(window, &frame);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  // In an area from 0 to 1920, a window 900 wide centred at 100 would start at -350 and is moved
  // to 0. The inner max keeps the clamp's bounds in order when the window is wider than the area;
  // its left edge then shows.
  const LONG left =
      std::clamp(centre.x - width / 2, area.left, std::max(area.left, area.right - width));
  const LONG top =
      std::clamp(centre.y - height / 2, area.top, std::max(area.top, area.bottom - height));
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WorkAreaOf(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return monitor.rcWork;
  }
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

}  // namespace

void CentreOnWorkArea(HWND window) {
  const RECT area = WorkAreaOf(window);
  MoveCentreTo(window, {(area.left + area.right) / 2, (area.top + area.bottom) / 2}, area);
}

void CentreOver(HWND window, HWND owner) {
  // A minimized owner's rectangle does not say where the operator sees it.
  if (owner == nullptr || IsIconic(owner)) {
    CentreOnWorkArea(window);
    return;
  }
  RECT frame{};
  GetWindowRect(owner, &frame);
  MoveCentreTo(window, {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2},
               WorkAreaOf(owner));
}

}  // namespace pelmar::win32
