/*
 * Shows the records of an exchange log as rows of a list view, in a window owned by the panel,
 * with buttons to clear, copy and save. Refresh asks the log for what is newer than shown_,
 * AddRecord turns each record into rows, and the oldest rows are dropped above a limit. WindowProc
 * finds the object through the window's user data and passes messages to OnMessage, which calls
 * the button handlers. Copying reads the rows on show, while saving writes from the log itself.
 * Closing only hides the window, so its handles last until the object or the owner goes.
 */
#include "ui/win32/traffic_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "link/traffic_decoder.h"
#include "link/traffic_lines.h"
#include "system/system_error_text.h"
#include "system/text_file.h"
#include "ui/win32/dialog_resource.h"
#include "ui/win32/save_chooser.h"
#include "ui/win32/text_encoding.h"
#include "ui/win32/window_position.h"

namespace pelmar::win32 {
namespace {

constexpr wchar_t kClassName[] = L"PelmarTraffic";
constexpr int kClearId = 101;
constexpr int kCopyId = 102;
constexpr int kSaveId = 103;
// A view that follows a long session keeps a bounded number of lines; the
// log's ring bounds the records, this bounds their lines.
constexpr int kMaxLines = 4 * static_cast<int>(link::ExchangeLog::kCapacity);

// The values are the list view's column indexes, so their order must match the headings in Create;
// kColumns, kept last, is their count.
enum Column { kFaultColumn, kTimeColumn, kDirectionColumn, kHexColumn, kWordsColumn, kColumns };

void ShowSaveError(HWND owner, const std::string& path, const system::SaveResult& result) {
  MessageBoxW(owner, PanelTextToWide(system::SaveFailureText(path, result)).c_str(), L"Traffic",
              MB_OK | MB_ICONERROR);
}

void RegisterClassOnce() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // Only a placeholder: Create puts WindowProc in its place once the window exists.
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The program's icon, as on the main window.
  windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIcon));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
  registered = true;
}

}  // namespace

TrafficWindow::TrafficWindow(link::ExchangeLog& log, HWND owner) : log_(log) {
  // The lambda reads window_ when it is called, not here, so it can be set before Create has made
  // the window.
  chooseSavePath_ = [this] {
    return ChooseTextFileToSave(window_, L"pelmar-traffic.txt", L"Save Traffic as Text");
  };

  Create(owner);
}

TrafficWindow::~TrafficWindow() {
  // window_ is already null when the owner's end destroyed the window; the font is still this
  // object's to delete, after the controls that used it.
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

void TrafficWindow::Create(HWND owner) {
  RegisterClassOnce();
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);

  window_ =
      CreateWindowExW(0, kClassName, L"Traffic", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      900, 440, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Opens over the panel, where the operator looks, not in a corner.
  CentreOver(window_, owner);
  // Set only after CreateWindowExW returns, so the size messages sent during creation go to
  // DefWindowProcW and not to Layout, which needs the controls made below.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));

  // The controls start with no size; Layout places them.
  lines_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0,
                           0, 0, 0, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  ListView_SetExtendedListViewStyle(lines_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SendMessageW(lines_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  const std::array<std::pair<const wchar_t*, int>, kColumns> columns{
      {{L"!", 24}, {L"ms", 80}, {L"Dir", 40}, {L"Bytes", 240}, {L"Meaning", 480}}};
  for (int c = 0; c < kColumns; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    // Right-aligned, so that the digits of the times line up.
    column.fmt = c == kTimeColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.pszText = const_cast<wchar_t*>(columns[static_cast<std::size_t>(c)].first);
    column.cx = columns[static_cast<std::size_t>(c)].second;
    ListView_InsertColumn(lines_, c, &column);
  }
  auto makeButton = [this](const wchar_t* caption, int id) {
    const HWND button =
        CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return button;
  };
  clear_ = makeButton(L"C&lear", kClearId);
  copy_ = makeButton(L"&Copy", kCopyId);
  save_ = makeButton(L"&Save as Text...", kSaveId);
  status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 0,
                            0, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Both need every control to exist: Layout moves them all, and Refresh fills the list with what
  // the log already holds and sets the status text.
  Layout();
  Refresh();
}

void TrafficWindow::Layout() {
  RECT client{};
  GetClientRect(window_, &client);
  // Sizes follow the screen's resolution as the fonts do.
  const HDC screen = GetDC(window_);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(window_, screen);
  // The sizes are given for 96 dpi and scaled: at 144 dpi the margin of 8 becomes 12 and the
  // button 165 by 36.
  const int margin = MulDiv(8, dpi, 96);
  const int buttonHeight = MulDiv(24, dpi, 96);
  const int buttonWidth = MulDiv(110, dpi, 96);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const int buttonsTop = height - margin - buttonHeight;
  // The list ends one margin above the buttons: at 96 dpi a client height of 400 puts the buttons
  // at 368 and gives the list 352 from 8, ending at 360. The lower bound of 0 keeps a very small
  // window from giving negative sizes.
  MoveWindow(lines_, margin, margin, std::max(0, width - 2 * margin),
             std::max(0, buttonsTop - 2 * margin), TRUE);
  int x = width - margin;
  // Placed from the right edge leftwards, so Save stands rightmost. With a client width of 900 at
  // 96 dpi they start at 782, 668 and 554, and x ends at 550, which bounds the status text.
  for (HWND button : {save_, copy_, clear_}) {
    x -= buttonWidth;
    MoveWindow(button, x, buttonsTop, buttonWidth, buttonHeight, TRUE);
    x -= margin / 2;
  }
  MoveWindow(status_, margin, buttonsTop + buttonHeight / 4, std::max(0, x - 2 * margin),
             buttonHeight, TRUE);
}

LRESULT CALLBACK TrafficWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* self = reinterpret_cast<TrafficWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // There is no object before Create stores the pointer, nor after WM_NCDESTROY below has cleared
  // it.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The main window's end destroys the windows it owns, this one too: its
    // handles are gone before this object is.
    self->window_ = self->lines_ = self->status_ = nullptr;
    self->clear_ = self->copy_ = self->save_ = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT TrafficWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_CLOSE:
      Close();  // hidden, not destroyed: it comes back with its lines
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kClearId:
          Clear();
          return 0;
        case kCopyId:
          CopyLines();
          return 0;
        case kSaveId:
          OnSave();
          return 0;
        default:
          break;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == lines_ && header->code == NM_CUSTOMDRAW) {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        // The list view reports single items only when this first stage asks for them; without
        // this answer the colouring below would not run.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
          // lItemlParam is the value AddRecord stored with the row, 1 for a fault, so faulty lines
          // are drawn in red.
          if (draw->nmcd.lItemlParam) draw->clrText = RGB(0xB0, 0x00, 0x20);
          return CDRF_DODEFAULT;
        }
      }
      if (header->hwndFrom == lines_ && header->code == LVN_KEYDOWN) {
        const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(lParam);
        // The high bit of GetKeyState says that Ctrl is down, so a plain C is left to the list
        // view.
        if (key->wVKey == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) CopyLines();
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void TrafficWindow::Show() {
  // Brings the list up to date before it appears.
  Refresh();
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
}

void TrafficWindow::Close() {
  ShowWindow(window_, SW_HIDE);
}

void TrafficWindow::Refresh() {
  // Newest lines are followed unless the operator has scrolled up to read.
  const int count = ListView_GetItemCount(lines_);
  const int top = ListView_GetTopIndex(lines_);
  const int page = ListView_GetCountPerPage(lines_);
  // Must be worked out before rows are added. With 100 rows and 20 to a page, a top row of 80
  // shows the last line and is followed; a top row of 79 is not, and the view is left alone.
  const bool follow = count == 0 || top + page >= count;
  // Painting is held back while rows come and go, so the list is drawn once at the end instead of
  // for each row.
  SendMessageW(lines_, WM_SETREDRAW, FALSE, 0);
  log_.VisitNewerThan(shown_, [this](const link::ExchangeRecord& record) { AddRecord(record); });
  const int excess = ListView_GetItemCount(lines_) - kMaxLines;
  // Deleting row 0 moves the others up, so each pass takes the oldest row left; three rows over
  // the limit mean three passes. At or below the limit the loop does not run.
  for (int i = 0; i < excess; ++i) ListView_DeleteItem(lines_, 0);
  SendMessageW(lines_, WM_SETREDRAW, TRUE, 0);
  if (follow && ListView_GetItemCount(lines_) > 0) {
    ListView_EnsureVisible(lines_, ListView_GetItemCount(lines_) - 1, FALSE);
  }
  UpdateStatus();
}

// Appends one row for each line the record decodes to, so one record may take several rows.
void TrafficWindow::AddRecord(const link::ExchangeRecord& record) {
  for (const link::TrafficLine& line : link::TrafficLines(record)) {
    // The count is the index just past the last row, so the new row goes to the end and the other
    // columns are then set by the same index.
    const int row = ListView_GetItemCount(lines_);
    const std::wstring fault = line.fault ? PanelTextToWide(link::kFaultMark) : std::wstring();
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(fault.c_str());
    // Read back by the custom drawing in OnMessage to colour the row.
    item.lParam = line.fault ? 1 : 0;
    ListView_InsertItem(lines_, &item);
    const std::array<std::pair<int, const std::string*>, 4> texts{
        {{kTimeColumn, &line.time},
         {kDirectionColumn, &line.direction},
         {kHexColumn, &line.hex},
         {kWordsColumn, &line.words}}};
    for (const auto& [column, text] : texts) {
      const std::wstring wide = PanelTextToWide(*text);
      ListView_SetItemText(lines_, row, column, const_cast<wchar_t*>(wide.c_str()));
    }
  }
}

int TrafficWindow::lineCount() const {
  return ListView_GetItemCount(lines_);
}

// Joins the cells with tabs, in column order. A line without a fault has an empty first cell, so
// its text begins with a tab. A cell gives at most 1023 characters.
std::string TrafficWindow::LineText(int index) const {
  std::string text;
  for (int c = 0; c < kColumns; ++c) {
    std::array<wchar_t, 1024> cell{};
    ListView_GetItemText(lines_, index, c, cell.data(), static_cast<int>(cell.size()));
    if (c) text += '\t';
    text += WideToPanelText(cell.data());
  }
  return text;
}

void TrafficWindow::Clear() {
  log_.Clear();
  ListView_DeleteAllItems(lines_);
  // Taken after the log is cleared, so that the next Refresh asks only for records that come
  // later.
  shown_ = log_.total();
  UpdateStatus();
}

void TrafficWindow::CopyLines() {
  std::vector<int> chosen;
  // The search starts after the given index, so -1 includes row 0; it gives -1 when no selected
  // row is left.
  for (int i = ListView_GetNextItem(lines_, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(lines_, i, LVNI_SELECTED)) {
    chosen.push_back(i);
  }
  // With nothing selected, the whole list is copied.
  if (chosen.empty()) {
    for (int i = 0; i < lineCount(); ++i) chosen.push_back(i);
  }
  std::string text;
  for (int i : chosen) text += LineText(i) + "\r\n";
  const std::wstring wide = PanelTextToWide(text);
  // Fails while another program holds the clipboard open; the reason then stands in the status
  // line until UpdateStatus next replaces it.
  if (!OpenClipboard(window_)) {
    std::string reason = system::SystemErrorText(GetLastError());
    SetWindowTextW(status_, PanelTextToWide("Nothing copied: " + reason).c_str());
    return;
  }
  // Also makes this window the clipboard's owner, which placing data requires.
  EmptyClipboard();
  // CF_UNICODETEXT needs the closing null, hence the extra character: a text of 5 characters takes
  // 12 bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      CopyMemory(target, wide.c_str(), bytes);
      GlobalUnlock(memory);
      // Once the clipboard accepts the memory the system owns it, and freeing it here would spoil
      // the data; only a refused block is still ours to free.
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

bool TrafficWindow::SaveAs(const std::string& path) {
  // Written from the log and not from the list, so the selection plays no part.
  const system::SaveResult saved = system::SaveTextFile(path, link::TrafficAsText(log_));
  if (!saved.saved()) ShowSaveError(window_, path, saved);
  return saved.saved();
}

void TrafficWindow::OnSave() {
  const std::string path = chooseSavePath_();
  // An empty path means the operator cancelled. The result can be ignored, since SaveAs has
  // already shown any failure.
  if (!path.empty()) SaveAs(path);
}

std::string TrafficWindow::statusText() const {
  // Longer status text is cut to 255 characters and the closing null.
  wchar_t text[256] = {};
  GetWindowTextW(status_, text, 256);
  return WideToPanelText(text);
}

void TrafficWindow::UpdateStatus() {
  SetWindowTextW(status_, PanelTextToWide(link::TrafficStatusText(log_)).c_str());
}

}  // namespace pelmar::win32
