/*
 * Shows a small popup over a disabled owner while a search reports its steps. The constructor
 * builds the frame and its controls, then disables the owner. Each call to Continue updates the
 * text and the bar and drains the thread's message queue, which is when a press of Cancel is
 * handled. Cancelling only sets a flag, and Continue hands that flag back so that the search can
 * stop itself. Finished, called directly or by the destructor, enables the owner and takes the
 * window down.
 */
#include "ui/win32/search_progress.h"

#include <commctrl.h>

#include "ui/win32/text_encoding.h"
#include "ui/win32/window_position.h"

namespace pelmar::win32 {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 150;

constexpr wchar_t kFrameClass[] = L"PelmarSearchProgress";

// The frame's own class: the system's window procedure on the dialog face;
// the subclass below hears Cancel.
void RegisterFrameClass() {
  // The static's initialiser runs once, so later windows reuse the class; registering the same
  // name a second time would fail.
  static const bool registered = [] {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = DefWindowProcW;
    frame.hInstance = GetModuleHandleW(nullptr);
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    frame.lpszClassName = kFrameClass;
    return RegisterClassExW(&frame) != 0;
  }();
  (void)registered;
}

// The caller owns the font and must delete it, which Finished does.
HFONT DialogFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

SearchProgressWindow::SearchProgressWindow(HWND owner) : owner_(owner) {
  RegisterFrameClass();
  window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kFrameClass, L"Find Camera",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, kWidth, kHeight, owner,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // Without a frame the owner stays enabled, and Continue still answers from the flag, so the
  // search can run with no window.
  if (!window_) return;
  SetWindowSubclass(window_, Proc, 0, reinterpret_cast<DWORD_PTR>(this));
  const HFONT font = DialogFont();
  RECT client{};
  GetClientRect(window_, &client);
  const int inner = client.right - 24;
  step_ = CreateWindowExW(0, L"STATIC", L"Finding the camera...",
                          WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, 12, 12, inner, 20,
                          window_, nullptr, nullptr, nullptr);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 12, 40, inner, 18,
                         window_, nullptr, nullptr, nullptr);
  // IsDialogMessageW turns Escape into a command with this same id, so the key and the button
  // reach Proc alike.
  const HWND cancel = CreateWindowExW(
      0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      client.right - 12 - 88, client.bottom - 12 - 26, 88, 26, window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
  for (const HWND child : {step_, bar_, cancel}) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Controls do not own the font they are given, so the frame carries it as a property until
  // Finished.
  SetPropW(window_, L"PelmarFont", font);
  CentreOver(window_, owner);
  // PumpMessages dispatches the panel's messages too; disabled, it takes no mouse or keyboard
  // input in the middle of a search.
  EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetFocus(cancel);
}

SearchProgressWindow::~SearchProgressWindow() {
  Finished();
}

void SearchProgressWindow::Finished() {
  // Makes a second call harmless, as when the destructor follows an explicit Finished.
  if (!window_) return;
  // The owner comes back before the frame goes, so that it takes the focus.
  EnableWindow(owner_, TRUE);
  const HANDLE font = RemovePropW(window_, L"PelmarFont");
  RemoveWindowSubclass(window_, Proc, 0);
  DestroyWindow(window_);
  // Deleted only now, since the controls used it until the frame was destroyed.
  if (font) DeleteObject(font);
  window_ = nullptr;
}

bool SearchProgressWindow::Continue(std::string_view step, int done, int total) {
  if (window_) {
    SetWindowTextW(step_, (PanelTextToWide(step) + L"...").c_str());
    SendMessageW(bar_, PBM_SETRANGE32, 0, total);
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    PumpMessages();
  }
  return !cancelled_;
}

void SearchProgressWindow::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the loop that owns the program.
      PostQuitMessage(static_cast<int>(message.wParam));
      // Ends the search as Cancel would, so that control gets back to that loop.
      cancelled_ = true;
      return;
    }
    // Handles Tab, Enter and Escape; a message it has taken must not be dispatched again.
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK SearchProgressWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR /*id*/, DWORD_PTR self) {
  auto* progress = reinterpret_cast<SearchProgressWindow*>(self);
  if ((message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE) {
    // WM_CLOSE stops here as well: the frame stays until Finished, so step_ and bar_ remain valid
    // for Continue.
    progress->cancelled_ = true;
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace pelmar::win32
