#include "ui/win32/pelmar_dlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>

#include <algorithm>
#include <array>

#include "panel/action_boundary.h"
#include "panel/camera_report.h"
#include "panel/control_ids.h"
#include "transport/port_description.h"
#include "ui/layout/dialog_template.h"
#include "ui/layout/minimised_icon.h"
#include "ui/layout/version.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/application_name.h"
#include "ui/win32/dialog_resource.h"
#include "ui/win32/save_chooser.h"
#include "ui/win32/search_progress.h"
#include "ui/win32/text_encoding.h"
#include "ui/win32/traffic_window.h"
#include "ui/win32/window_position.h"

namespace pelmar::win32 {
namespace {

// The actions' keys (Ctrl+T) reach the dialog through this hook: a modal
// dialog's own loop hands keys to the focused control and knows no
// accelerators.
HHOOK keyHook = nullptr;
HWND hookedDialog = nullptr;

// The command of the action whose key is Ctrl with this letter; none: 0.
int CtrlKeyCommand(WPARAM key) {
  constexpr std::string_view kCtrl = "Ctrl+";
  for (const panel::PanelAction& action : panel::PanelActions()) {
    const std::string_view shortcut = action.shortcut;
    if (shortcut.size() == kCtrl.size() + 1 && shortcut.starts_with(kCtrl) &&
        static_cast<WPARAM>(shortcut.back()) == key) {
      return action.command;
    }
  }
  return 0;
}

LRESULT CALLBACK KeyFilter(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* message = reinterpret_cast<const MSG*>(lParam);
  // A key's first press (not its repeats) and its release, for whoever
  // hears held input.
  if (code == MSGF_DIALOGBOX && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
      hookedDialog && (message->hwnd == hookedDialog || IsChild(hookedDialog, message->hwnd))) {
    const bool down = message->message == WM_KEYDOWN;
    auto* dialog = reinterpret_cast<CPelmarDlg*>(GetWindowLongPtrW(hookedDialog, DWLP_USER));
    if (dialog && !(down && (message->lParam & (1 << 30)))) {
      dialog->NoteHeldInput({down ? panel::HeldInput::Kind::KeyDown : panel::HeldInput::Kind::KeyUp,
                             static_cast<int>(message->wParam), 0});
    }
  }
  if (code == MSGF_DIALOGBOX && message->message == WM_KEYDOWN &&
      (GetKeyState(VK_CONTROL) & 0x8000) && hookedDialog &&
      (message->hwnd == hookedDialog || IsChild(hookedDialog, message->hwnd))) {
    if (const int command = CtrlKeyCommand(message->wParam)) {
      PostMessageW(hookedDialog, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
      return 1;
    }
  }
  return CallNextHookEx(keyHook, code, wParam, lParam);
}

std::wstring WindowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

bool IsComboBox(HWND control) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  return lstrcmpiW(name, L"ComboBox") == 0;
}

// A caption that the system's dialog font draws wider than its box would
// wrap onto a line the box cannot show ("Camera address" losing "address"):
// the box grows to fit, about its centre when the text is centred.
void FitStaticTexts(HWND dialog) {
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  const HDC context = GetDC(dialog);
  const HGDIOBJ old = SelectObject(context, font);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const LONG kind = style & SS_TYPEMASK;
    if (lstrcmpiW(name, L"Static") != 0 || (kind != SS_LEFT && kind != SS_CENTER)) continue;
    const std::wstring text = WindowText(child);
    SIZE needed{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &needed);
    RECT box{};
    GetWindowRect(child, &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    const LONG width = box.right - box.left;
    if (needed.cx <= width) continue;
    const LONG left = kind == SS_CENTER ? box.left - (needed.cx - width + 1) / 2 : box.left;
    MoveWindow(child, left, box.top, needed.cx, box.bottom - box.top, FALSE);
  }
  SelectObject(context, old);
  ReleaseDC(dialog, context);
}

}  // namespace

CPelmarDlg::CPelmarDlg() : station_(*this), share_(station_, host_) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  appIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                           LR_DEFAULTCOLOR));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  // The window blocks while it exchanges, but a box's own loop still takes
  // the close: the sweep under way ends at the next exchange, with no box
  // after it, instead of after its last row.
  panel_.SetStopRequest([this] { return ending_; });
  // Windows tells every top-level window of a port that arrives; nothing is
  // polled meanwhile.
  host_.HearDeviceChanges(*this, true);
}

CPelmarDlg::~CPelmarDlg() {
  // The sockets close before the window's watch of them goes.
  share_.OnShareCamera(false);
  host_.Forget(*this);
  if (appIcon_) DestroyIcon(appIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

INT_PTR CPelmarDlg::DoModal() {
  const DialogResource resource(layout::MainDialogTemplate(), true);
  keyHook = SetWindowsHookExW(WH_MSGFILTER, KeyFilter, nullptr, GetCurrentThreadId());
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(resource.data()), nullptr, DialogProc,
      reinterpret_cast<LPARAM>(this));
  // The sockets are not left posting to a window that has gone.
  host_.SetWindow(nullptr);
  if (keyHook) UnhookWindowsHookEx(keyHook);
  keyHook = nullptr;
  hookedDialog = nullptr;
  traffic_.reset();
  // Both went with the window.
  portList_ = nullptr;
  portTips_ = nullptr;
  portListTop_ = -1;
  window_ = nullptr;
  ending_ = false;
  return result;
}

INT_PTR CALLBACK CPelmarDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CPelmarDlg*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    dialog->window_ = window;
    dialog->host_.SetWindow(window);
    hookedDialog = window;
    CentreOnWorkArea(window);
    FitStaticTexts(window);
    return dialog->PreparePanel();
  }
  auto* dialog = reinterpret_cast<CPelmarDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  return dialog ? dialog->OnMessage(message, wParam, lParam) : FALSE;
}

// The window's own message that starts its automation once it is shown.
constexpr UINT kRunAutomation = WM_APP + 1;

// The same commands on the system menu and on the right-click menu, as the
// Linux window has them on its context menu.
void CPelmarDlg::AppendPanelCommands(HMENU menu) {
  for (const panel::PanelAction& action : panel::PanelActions()) {
    if (action.apart) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (!panel::Shown(action, *this)) continue;
    const UINT state = (panel::Checked(action, *this) ? MF_CHECKED : MF_UNCHECKED) |
                       (panel::Enabled(action, *this) ? 0 : MF_GRAYED);
    AppendMenuW(menu, MF_STRING | state, static_cast<UINT_PTR>(action.command),
                PanelTextToWide(panel::MenuText(action, *this)).c_str());
  }
}

bool CPelmarDlg::OnContextMenu(LPARAM where) {
  POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
  if (at.x == -1 && at.y == -1) {  // from the keyboard (Shift+F10): at the window's corner
    at = {0, 0};
    ClientToScreen(window_, &at);
  } else if (SendMessageW(window_, WM_NCHITTEST, 0, where) != HTCLIENT) {
    return false;  // the title bar's click is the system's window menu
  }
  const HMENU menu = CreatePopupMenu();
  AppendPanelCommands(menu);
  const UINT command =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  DestroyMenu(menu);
  if (command != 0) OnSystemMenu(command, 0);
  return true;
}

bool CPelmarDlg::PreparePanel() {
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendPanelCommands(menu);
  }
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  const HWND speedBox = GetDlgItem(window_, panel::kSpeedBox);
  for (const wchar_t* speed :
       {L"1200", L"2400", L"4800", L"9600", L"14400", L"19200", L"38400", L"115200"}) {
    SendMessageW(speedBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed));
  }
  const HWND addressBox = GetDlgItem(window_, panel::kAddressBox);
  for (const wchar_t* address : {L"1", L"2", L"3", L"4", L"5", L"6", L"7"}) {
    SendMessageW(addressBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(address));
  }
  SetWindowTextW(speedBox, L"9600");  // the text only; no entry is selected
  MakePortTips();
  FillPortList();
  SendMessageW(addressBox, CB_SETCURSEL, 0, 0);
  CheckDlgButton(window_, panel::kReplySupportBox, BST_UNCHECKED);
  Run(false, [&] { station_.StartUp(); });
  // --share, asked before the window was made, may have started already.
  share_.FollowLine();
  ShowShareCheck();
  if (automation_) PostMessageW(window_, kRunAutomation, 0, 0);
  return true;
}

void CPelmarDlg::FillPortList() {
  ShowPortBox(panel::FirstPortBox(ListPorts()));
}

void CPelmarDlg::RefreshPortList() {
  const HWND portBox = GetDlgItem(window_, panel::kPortBox);
  const LRESULT index = SendMessageW(portBox, CB_GETCURSEL, 0, 0);
  std::optional<std::string> chosen;
  if (index != CB_ERR && static_cast<std::size_t>(index) < portEntries_.size()) {
    chosen = portEntries_[static_cast<std::size_t>(index)].text;
  }
  ShowPortBox(panel::RefreshedPortBox(ListPorts(), WideToPanelText(WindowText(portBox)), chosen));
}

std::vector<panel::PortBoxEntry> CPelmarDlg::ListPorts() const {
  return panel::PortBoxEntries(lister_(), offeredPorts_);
}

TTTOOLINFOW CPelmarDlg::PortTool(std::size_t index) const {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = portList_;
  tool.uId = index;
  return tool;
}

void CPelmarDlg::ReplacePortTips(std::vector<panel::PortBoxEntry> entries) {
  for (std::size_t i = 0; portTips_ && i < portEntries_.size(); ++i) {
    TTTOOLINFOW tool = PortTool(i);
    SendMessageW(portTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  portEntries_ = std::move(entries);
  if (!portTips_) return;
  // One tool an entry with a description, named by the entry's index; laid
  // over its line by PlacePortTips.
  for (std::size_t i = 0; i < portEntries_.size(); ++i) {
    if (portEntries_[i].toolTip.empty()) continue;
    std::wstring tip = PanelTextToWide(portEntries_[i].toolTip);
    TTTOOLINFOW tool = PortTool(i);
    tool.lpszText = tip.data();
    SendMessageW(portTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  portListTop_ = -1;
}

void CPelmarDlg::FitDroppedWidth(HWND portBox, const std::vector<std::wstring>& texts) {
  // The dropped list is as wide as its longest entry, so that a network
  // form is read whole.
  const HDC context = GetDC(portBox);
  const HGDIOBJ old =
      SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(portBox, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (const std::wstring& text : texts) {
    SIZE size{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    widest = std::max(widest, size.cx);
  }
  SelectObject(context, old);
  ReleaseDC(portBox, context);
  RECT box{};
  GetWindowRect(portBox, &box);
  const LONG margin = 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL) + 8;
  SendMessageW(portBox, CB_SETDROPPEDWIDTH,
               static_cast<WPARAM>(std::max(widest + margin, box.right - box.left)), 0);
}

void CPelmarDlg::ShowPortBox(panel::PortBoxView view) {
  const HWND portBox = GetDlgItem(window_, panel::kPortBox);
  ReplacePortTips(std::move(view.entries));
  SendMessageW(portBox, CB_RESETCONTENT, 0, 0);
  // Inserted in the order given, which is already the box's text order; the
  // box's own sorting, which only adding does, would not keep an entry's
  // index equal to its place in portEntries_.
  std::vector<std::wstring> texts;
  texts.reserve(portEntries_.size());
  for (const panel::PortBoxEntry& entry : portEntries_) {
    texts.push_back(PanelTextToWide(entry.text));
    SendMessageW(portBox, CB_INSERTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(texts.back().c_str()));
  }
  SendMessageW(portBox, CB_SETCURSEL, static_cast<WPARAM>(view.selected), 0);
  SetWindowTextW(portBox, PanelTextToWide(view.text).c_str());
  if (portTips_) PlacePortTips();
  FitDroppedWidth(portBox, texts);
}

void CPelmarDlg::MakePortTips() {
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  if (!GetComboBoxInfo(GetDlgItem(window_, panel::kPortBox), &combo) || !combo.hwndList) return;
  portList_ = combo.hwndList;
  // Owned by the window, so it goes with it; topmost, like the dropped list.
  portTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!portTips_) return;
  // A width of its own lets a tip break at its line ends, one fact a line
  // as on Linux.
  SendMessageW(portTips_, TTM_SETMAXTIPWIDTH, 0, 640);
  // The list holds the mouse while it is dropped: its moves reach the
  // tooltip from here.
  SetWindowSubclass(portList_, PortListProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void CPelmarDlg::PlacePortTips() {
  const LRESULT top = SendMessageW(portList_, LB_GETTOPINDEX, 0, 0);
  if (top == portListTop_) return;
  portListTop_ = top;
  for (std::size_t i = 0; i < portEntries_.size(); ++i) {
    if (portEntries_[i].toolTip.empty()) continue;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = portList_;
    tool.uId = i;
    SendMessageW(portList_, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(portTips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

LRESULT CALLBACK CPelmarDlg::PortListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR dialog) {
  auto* self = reinterpret_cast<CPelmarDlg*>(dialog);
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && self->portTips_) {
    self->PlacePortTips();
    MSG relayed{list, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
    SendMessageW(self->portTips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(list, PortListProc, 0);
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

template <typename Action>
void CPelmarDlg::Run(bool busy, Action&& action) {
  HCURSOR previous = busy ? SetCursor(LoadCursorW(nullptr, IDC_WAIT)) : nullptr;
  panel::RunPanelAction(station_, std::forward<Action>(action));
  if (busy) SetCursor(previous);
  // Whatever the action did to the port, sharing follows the line.
  share_.FollowLine();
  ShowShareCheck();
  // Exchanges block the window while they run, so the traffic view catches
  // up once the action is over.
  if (traffic_) traffic_->Refresh();
}

INT_PTR CPelmarDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND: {
      const panel::PanelAction* action = panel::ActionByCommand(static_cast<int>(wParam & 0xFFF0));
      // Move, close and the rest are the system's.
      if (!action || !panel::Activatable(*action)) return FALSE;
      OnSystemMenu(wParam, lParam);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      return OnContextMenu(lParam);
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVICEARRIVAL) host_.OnDeviceArrival();
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(window_)) return FALSE;
      OnPaintWindow();
      return TRUE;
    case WM_QUERYDRAGICON:
      // One of the few messages whose answer a dialog returns itself rather
      // than through DWLP_MSGRESULT.
      return reinterpret_cast<INT_PTR>(GetDragIcon());
    case WM_HSCROLL: {
      const HWND source = reinterpret_cast<HWND>(lParam);
      if (!source) return FALSE;
      const int id = GetDlgCtrlID(source);
      const int code = LOWORD(wParam);
      // The position the notification carries: unsigned, 16 bits.
      const int position = HIWORD(wParam);
      bool handled = false;
      Run(code == panel::kThumbPosition,
          [&] { handled = panel_.OnTrackbarScroll(code, position, id); });
      return handled;
    }
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case EventHost::kSocketMessage:
      host_.OnSocketMessage(wParam);
      return TRUE;
    case WM_TIMER:
      return host_.OnTimer(wParam);
    case kRunAutomation:
      if (automation_) {
        Automation automation = std::move(automation_);
        automation(*this);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

bool CPelmarDlg::OnCommand(int id, int notification) {
  if (id == panel::kPortBox && notification == CBN_DROPDOWN) {
    RefreshPortList();
    return true;
  }
  if (notification != BN_CLICKED) return false;
  switch (id) {
    case IDOK:
    case IDCANCEL:
      End(id);
      return true;
    case panel::kOpenButton:
      Run(true, [&] { panel_.OnOpen(); });
      return true;
    case panel::kBrowseButton:
      Run(false, [&] { panel_.OnBrowseCommandFile(); });
      return true;
    case panel::kHelpButton:
      Run(false, [&] { panel_.OnHelpButton(); });
      return true;
    case panel::kConnectButton:
      Run(true, [&] { panel_.OnConnect(); });
      return true;
    case panel::kReplySupportBox:
      Run(false, [&] { panel_.OnReplySupport(); });
      return true;
    default:
      break;
  }
  const auto button = std::find(panel::kCommandButtons.begin(), panel::kCommandButtons.end(), id);
  if (button == panel::kCommandButtons.end()) return false;
  const int k = static_cast<int>(button - panel::kCommandButtons.begin()) + 1;
  Run(true, [&] { panel_.OnCommandButton(k); });
  return true;
}

void CPelmarDlg::End(INT_PTR result) {
  ending_ = true;
  if (traffic_) traffic_->Close();
  EndDialog(window_, result);
}

void CPelmarDlg::OnSystemMenu(WPARAM command, LPARAM /*parameter*/) {
  const panel::PanelAction* action = panel::ActionByCommand(static_cast<int>(command & 0xFFF0));
  if (!action) return;
  panel::Activate(*action, *this);
  // A setting chosen outside an operator action shows its mark as well.
  ShowShareCheck();
}

void CPelmarDlg::ShowAbout() {
  CAboutDlg about;
  about.DoModal(window_);
}

void CPelmarDlg::RunOperatorAction(bool busy, const std::function<void()>& call) {
  Run(busy, call);
}

void CPelmarDlg::ShowShareCheck() {
  if (!window_) return;
  const HMENU menu = GetSystemMenu(window_, FALSE);
  const std::span<const panel::PanelAction> actions = panel::PanelActions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const panel::PanelAction& action = actions[i];
    if (action.checked) {
      CheckMenuItem(menu, static_cast<UINT>(action.command),
                    MF_BYCOMMAND | (panel::Checked(action, *this) ? MF_CHECKED : MF_UNCHECKED));
    }
    if (!action.text) continue;
    // Where it shares, beneath the item before it, while it does.
    const std::string text = action.text(*this);
    std::string& shown = stateTextsShown_[action.command];
    if (text == shown) continue;
    DeleteMenu(menu, static_cast<UINT>(action.command), MF_BYCOMMAND);
    shown = text;
    if (text.empty() || i == 0) continue;
    const int count = GetMenuItemCount(menu);
    for (int at = 0; at < count; ++at) {
      if (GetMenuItemID(menu, at) != static_cast<UINT>(actions[i - 1].command)) continue;
      InsertMenuW(menu, static_cast<UINT>(at + 1),
                  MF_BYPOSITION | MF_STRING | (panel::Enabled(action, *this) ? 0 : MF_GRAYED),
                  static_cast<UINT_PTR>(action.command), PanelTextToWide(text).c_str());
      break;
    }
  }
}

void CPelmarDlg::OnDevicesChanged() {
  // The lost port's adapter may be back.
  if (station_.lostPort.deviceGone()) Run(false, [&] { station_.lostPort.ReopenLostPort(); });
}

void CPelmarDlg::AfterHostDelivery() {
  ShowShareCheck();
  if (traffic_) traffic_->Refresh();
}

void CPelmarDlg::ShowTraffic() {
  if (!traffic_) traffic_ = std::make_unique<TrafficWindow>(panel_.link().log(), window_);
  traffic_->Show();
}

void CPelmarDlg::OnPaintWindow() {
  PAINTSTRUCT paint{};
  const HDC context = BeginPaint(window_, &paint);
  SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  RECT client{};
  GetClientRect(window_, &client);
  const layout::Point origin =
      layout::MinimisedIconOrigin({client.right - client.left, client.bottom - client.top},
                                  {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)});
  DrawIcon(context, origin.x, origin.y, appIcon_);
  EndPaint(window_, &paint);
}

void CPelmarDlg::SetControlText(int id, std::string_view text) {
  const HWND control = GetDlgItem(window_, id);
  if (!control) return;
  writtenBytes_[id] = std::string(text);
  SetWindowTextW(control, PanelTextToWide(text).c_str());
}

std::string CPelmarDlg::GetControlText(int id) {
  const HWND control = GetDlgItem(window_, id);
  if (!control) return {};
  std::wstring shown;
  if (IsComboBox(control) && (GetWindowLongW(control, GWL_STYLE) & 3) == CBS_DROPDOWNLIST) {
    // A list that cannot be typed into: the text of the selected entry.
    const LRESULT index = SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) {
      const LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
      shown.assign(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
      SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(shown.data()));
      shown.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    }
  } else {
    shown = WindowText(control);
  }
  // The panel reads back exactly the bytes it wrote while the control still
  // shows them.
  const auto written = writtenBytes_.find(id);
  if (written != writtenBytes_.end() && PanelTextToWide(written->second) == shown) {
    return written->second;
  }
  return WideToPanelText(shown);
}

void CPelmarDlg::SetTrackbarRange(int id, int minimum, int maximum) {
  const HWND control = GetDlgItem(window_, id);
  // A range whose end lies below its start is drawn as a single position,
  // as a trackbar on any platform clamps it.
  SendMessageW(control, TBM_SETRANGEMIN, FALSE, minimum);
  SendMessageW(control, TBM_SETRANGEMAX, TRUE, std::max(minimum, maximum));
}

void CPelmarDlg::SetTrackbarPosition(int id, int position) {
  SendMessageW(GetDlgItem(window_, id), TBM_SETPOS, TRUE, position);
}

void CPelmarDlg::EnableControl(int id, bool enabled) {
  EnableWindow(GetDlgItem(window_, id), enabled ? TRUE : FALSE);
}

bool CPelmarDlg::IsChecked(int id) {
  return IsDlgButtonChecked(window_, id) == BST_CHECKED;
}

void CPelmarDlg::ShowMessage(std::string_view text, model::Caption caption,
                             model::MessageIcon icon) {
  const std::string title = caption ? std::string(*caption) : ApplicationName();
  if (messageSpy_) {
    messageSpy_(text, title, icon);
    return;
  }
  UINT type = MB_OK;
  if (icon == model::MessageIcon::Error) type |= MB_ICONERROR;
  if (icon == model::MessageIcon::Warning) type |= MB_ICONWARNING;
  if (icon == model::MessageIcon::Information) type |= MB_ICONINFORMATION;
  BoxOverPanel(text, title, type);
}

int CPelmarDlg::BoxOverPanel(std::string_view text, std::string_view title, UINT type) {
  // The wait cursor of an exchange gives way while the box waits.
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  const int answer =
      MessageBoxW(window_, PanelTextToWide(text).c_str(), PanelTextToWide(title).c_str(), type);
  SetCursor(previous);
  return answer;
}

bool CPelmarDlg::ShowMessageOffering(std::string_view text, model::Caption caption,
                                     model::MessageIcon icon, std::string_view offer) {
  if (messageSpy_) {
    ShowMessage(text, caption, icon);
    return offerSpy_ && offerSpy_(offer);
  }
  // A task dialog names its buttons as it likes, which a message box cannot.
  // Looked up rather than linked: only the common controls of version 6,
  // which the manifest asks for, have it.
  using TaskDialogCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  const FARPROC found = controls ? GetProcAddress(controls, "TaskDialogIndirect") : nullptr;
  if (!found) {
    ShowMessage(text, caption, icon);
    return false;
  }
  const auto taskDialog = reinterpret_cast<TaskDialogCall>(reinterpret_cast<void (*)()>(found));
  const std::wstring title = PanelTextToWide(caption ? std::string(*caption) : ApplicationName());
  const std::wstring content = PanelTextToWide(text);
  const std::wstring offerText = PanelTextToWide(offer);
  constexpr int kOfferButton = 100;
  const TASKDIALOG_BUTTON button{kOfferButton, offerText.c_str()};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = window_;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = icon == model::MessageIcon::Error     ? TD_ERROR_ICON
                       : icon == model::MessageIcon::Warning ? TD_WARNING_ICON
                                                             : TD_INFORMATION_ICON;
  config.pszContent = content.c_str();
  config.cButtons = 1;
  config.pButtons = &button;
  config.nDefaultButton = IDOK;
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  int pressed = 0;
  const HRESULT shown = taskDialog(&config, &pressed, nullptr, nullptr);
  SetCursor(previous);
  return SUCCEEDED(shown) && pressed == kOfferButton;
}

bool CPelmarDlg::AskYesNo(std::string_view text) {
  // The traffic view shows what led to the question while it is asked.
  if (traffic_) traffic_->Refresh();
  if (questionSpy_) return questionSpy_(text);
  return BoxOverPanel(text, ApplicationName(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CPelmarDlg::FindCamera() {
  SearchProgressWindow progress(window_);
  Run(true, [&] { station_.finder.OnFindCamera(progress); });
}

bool CPelmarDlg::SaveCameraReport() {
  const std::string path =
      chooseReportPath_
          ? chooseReportPath_()
          : ChooseTextFileToSave(window_, L"pelmar-camera-report.txt", L"Save Camera Report");
  if (path.empty()) return false;
  if (!panel::SaveCameraReport(station_, *this,
                               {layout::kVersionText, ApplicationName(), lister_()}, path)) {
    return false;
  }
  if (traffic_) traffic_->Refresh();
  return true;
}

std::optional<std::string> CPelmarDlg::ChooseExistingFile(
    std::span<const panel::FileFilter> filters) {
  if (chooser_) return chooser_(filters);
  // "CSV Files\0*.csv\0All Files\0*.*\0\0"
  std::wstring filterText;
  for (const panel::FileFilter& filter : filters) {
    filterText.append(PanelTextToWide(filter.description)).push_back(L'\0');
    filterText.append(PanelTextToWide(filter.pattern)).push_back(L'\0');
  }
  filterText.push_back(L'\0');
  std::array<wchar_t, 260> path{};  // room for a path of 259 characters
  // The wide chooser: the 8-bit one gives names in the system's code page,
  // which cannot spell every name it shows. The panel owns it, so that it
  // stays still behind it and no second chooser can open.
  OPENFILENAMEW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = window_;
  chooser.lpstrFilter = filterText.c_str();
  chooser.nFilterIndex = 1;
  chooser.lpstrFile = path.data();
  chooser.nMaxFile = static_cast<DWORD>(path.size());
  chooser.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&chooser)) return std::nullopt;
  return WideToPanelText(path.data());
}

void CPelmarDlg::OfferPort(const std::string& portText) {
  if (std::find(offeredPorts_.begin(), offeredPorts_.end(), portText) == offeredPorts_.end()) {
    offeredPorts_.push_back(portText);
  }
  if (window_) RefreshPortList();
}

void CPelmarDlg::OpenPortAndLoad(const std::string& portText, const std::string& commandFile) {
  SetWindowTextW(GetDlgItem(window_, panel::kPortBox), PanelTextToWide(portText).c_str());
  Run(true, [&] { panel_.OnOpen(); });
  FileChooser previous = std::exchange(chooser_, [&](auto) { return commandFile; });
  Run(false, [&] { panel_.OnBrowseCommandFile(); });
  chooser_ = std::move(previous);
}

}  // namespace pelmar::win32
