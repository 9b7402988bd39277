// The native Windows window, driven through its own window messages from
// inside its modal run, as an operator's clicks and keys would reach it.
// With PELMAR_COM_WINDOW naming a COM port that a virtual camera answers on
// (the Linux pelmar-camera on a pseudo-terminal mapped by Wine, as
// scripts/build-windows.sh starts it), the panel also drives that camera;
// PELMAR_WINDOW_CAMERA_LOG names the file that camera's --log goes to.
// winsock2.h before windows.h, which would bring in the older winsock.h;
// windows.h before every other system header, which builds on it.
#include <winsock2.h>

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "panel/control_ids.h"
#include "panel/share_options.h"
#include "sim/demo.h"
#include "support/sample_command_files.h"
#include "support/window_scenarios.h"
#include "system/system_error_text.h"
#include "system/win32/wide_text.h"
#include "ui/layout/dialog_template.h"
#include "ui/win32/pelmar_app.h"
#include "ui/win32/pelmar_dlg.h"
#include "ui/win32/traffic_window.h"

namespace {

using pelmar::win32::CPelmarDlg;
using pelmar::win32::StartDemoFor;

struct ShownMessage {
  std::string text;
  std::string caption;
  pelmar::model::MessageIcon icon;
};

// One modal run of the window: `steps` runs once it is shown, then the run
// ends as "OK" would end it, unless a step ended it already.
class WindowRun {
 public:
  WindowRun() {
    dialog_.SetMessageSpy(
        [this](std::string_view text, std::string_view caption, pelmar::model::MessageIcon icon) {
          messages.push_back({std::string(text), std::string(caption), icon});
        });
    dialog_.SetPortLister([this] {
      std::vector<pelmar::transport::PortDescription> present;
      for (int n : ports) present.push_back({n, "COM" + std::to_string(n), "", ""});
      return present;
    });
  }

  INT_PTR Run(const std::function<void(CPelmarDlg&)>& steps) {
    dialog_.SetAutomation([&](CPelmarDlg& dialog) {
      steps(dialog);
      if (!dialog.ending()) dialog.End(IDOK);
    });
    return dialog_.DoModal();
  }

  CPelmarDlg& dialog() { return dialog_; }
  std::vector<int> ports{1, 2, 10};
  std::vector<ShownMessage> messages;

 private:
  CPelmarDlg dialog_;
};

std::string Text(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string ClassOf(HWND control) {
  char name[64] = {};
  GetClassNameA(control, name, sizeof name);
  return name;
}

void Click(HWND dialog, int id) {
  SendDlgItemMessageW(dialog, id, BM_CLICK, 0, 0);
}

// A thumb released at `position`, as the trackbar reports it: the position
// set, then the release notification with code 4.
void ReleaseThumb(HWND dialog, int id, int position) {
  const HWND trackbar = GetDlgItem(dialog, id);
  SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
               reinterpret_cast<LPARAM>(trackbar));
}

std::vector<std::string> ComboEntries(HWND dialog, int id) {
  std::vector<std::string> entries;
  const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[128] = {};
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}

// The texts of a window's controls, one a line, in the order they stand.
// Whether `window`'s centre lies over `other`, as a box opened over it does.
bool CentreLiesOver(HWND window, HWND other) {
  RECT frame{};
  RECT under{};
  if (!other || !GetWindowRect(window, &frame) || !GetWindowRect(other, &under)) return false;
  const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
  return PtInRect(&under, centre) != FALSE;
}

// The texts of a menu's items, separators as "-".
std::vector<std::string> MenuTexts(HMENU menu) {
  std::vector<std::string> texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const bool separator =
        (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
    texts.emplace_back(separator ? "-" : text);
  }
  return texts;
}

std::string ChildTexts(HWND window) {
  std::string texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM all) {
        char line[512] = {};
        GetWindowTextA(child, line, sizeof line);
        *reinterpret_cast<std::string*>(all) += std::string(line) + "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

const char* ExpectedClass(pelmar::layout::ControlKind kind) {
  using K = pelmar::layout::ControlKind;
  switch (kind) {
    case K::PortCombo:
    case K::SpeedCombo:
    case K::AddressCombo:
      return "ComboBox";
    case K::EditBox:
    case K::ReadOnlyEditBox:
      return "Edit";
    case K::Trackbar:
      return "msctls_trackbar32";
    case K::StaticText:
    case K::CentredText:
    case K::Bitmap:
    case K::Icon:
      return "Static";
    default:
      return "Button";
  }
}

TEST(Win32Window, StartsWithEveryControlOfTheLayoutInItsFirstState) {
  WindowRun run;
  run.Run([](CPelmarDlg& dialog) {
    const HWND window = dialog.window();
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Pelmar_14");
    for (const pelmar::layout::ControlTemplate& control :
         pelmar::layout::MainDialogTemplate().controls) {
      if (!control.id) continue;
      SCOPED_TRACE(control.id);
      const HWND item = GetDlgItem(window, control.id);
      ASSERT_NE(item, nullptr);
      EXPECT_STRCASEEQ(ClassOf(item).c_str(), ExpectedClass(control.kind));
      EXPECT_EQ(IsWindowVisible(item) != FALSE, control.visible);
    }
    EXPECT_EQ(ComboEntries(window, pelmar::panel::kSpeedBox),
              (std::vector<std::string>{"1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                        "115200"}));
    EXPECT_EQ(Text(window, pelmar::panel::kSpeedBox), "9600");
    // Only the port box scrolls sideways as text is typed (network forms).
    const auto style = [&](int id) { return GetWindowLongW(GetDlgItem(window, id), GWL_STYLE); };
    EXPECT_NE(style(pelmar::panel::kPortBox) & CBS_AUTOHSCROLL, 0);
    EXPECT_EQ(style(pelmar::panel::kSpeedBox) & CBS_AUTOHSCROLL, 0);
    EXPECT_EQ(SendDlgItemMessageA(window, pelmar::panel::kSpeedBox, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(ComboEntries(window, pelmar::panel::kAddressBox),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(Text(window, pelmar::panel::kAddressBox), "1");
    EXPECT_EQ(dialog.panel().settings().cameraAddress, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, pelmar::panel::kConnectButton)));
    EXPECT_EQ(IsDlgButtonChecked(window, pelmar::panel::kReplySupportBox), BST_UNCHECKED);
    for (const pelmar::panel::SliderRowControls& row : pelmar::panel::kSliderRows) {
      EXPECT_EQ(Text(window, row.nameBox), "---");
      EXPECT_EQ(Text(window, row.valueBox), "---");
      EXPECT_EQ(SendDlgItemMessageW(window, row.trackbar, TBM_GETRANGEMAX, 0, 0), 0);
    }
    for (int id : pelmar::panel::kCommandButtons) EXPECT_EQ(Text(window, id), "---");
    EXPECT_EQ(Text(window, pelmar::panel::kFileNameBox), "");
  });
  EXPECT_TRUE(run.messages.empty());
}

TEST(Win32Window, PortBoxListsThePortsPresentSortedAsText) {
  struct Case {
    std::vector<int> present;
    std::vector<std::string> entries;
    std::string shown;
  };
  const Case cases[] = {
      {{1, 2, 10}, {"1", "10", "2"}, "1"},
      {{3, 10}, {"10", "3"}, "10"},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    WindowRun run;
    run.ports = c.present;
    run.Run([&](CPelmarDlg& dialog) {
      EXPECT_EQ(ComboEntries(dialog.window(), pelmar::panel::kPortBox), c.entries);
      EXPECT_EQ(Text(dialog.window(), pelmar::panel::kPortBox), c.shown);
    });
  }
}

// The port box's dropped list, whose lines the tooltip's tools lie over.
HWND PortList(HWND dialog) {
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  GetComboBoxInfo(GetDlgItem(dialog, pelmar::panel::kPortBox), &combo);
  return combo.hwndList;
}

TEST(Win32Window, PortBoxTooltipDescribesEachPortOverItsLine) {
  WindowRun run;
  run.dialog().SetPortLister([] {
    return std::vector<pelmar::transport::PortDescription>{
        {3, "COM3", "FTDI USB Serial Port (COM3)", "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
        {10, "COM10", "", ""},
        {4, "COM4", "Gr\xc3\xbcn Communications Port (COM4)", "ACPI\\PNP0501"},
    };
  });
  run.Run([](CPelmarDlg& dialog) {
    dialog.OfferPort("udp:127.0.0.1:52381");
    const HWND tips = dialog.portTips();
    const HWND list = PortList(dialog.window());
    ASSERT_NE(tips, nullptr);
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> entries{"10", "3", "4", "udp:127.0.0.1:52381"};
    ASSERT_EQ(ComboEntries(dialog.window(), pelmar::panel::kPortBox), entries);
    // Every entry the system described has one; the offered form has none.
    const std::vector<std::wstring> expected{
        L"COM10",
        L"COM3\nFTDI USB Serial Port (COM3)\nFTDIBUS\\COMPORT&VID_0403&PID_6001",
        L"COM4\nGr\u00fcn Communications Port (COM4)\nACPI\\PNP0501",
        L"",
    };
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 3);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(entries[i]);
      TTTOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.hwnd = list;
      tool.uId = i;
      wchar_t text[256] = {};
      tool.lpszText = text;
      const bool found = SendMessageW(tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
      EXPECT_EQ(found, !expected[i].empty());
      if (!found) continue;
      EXPECT_EQ(std::wstring(text), expected[i]);
      RECT line{};
      SendMessageW(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&line));
      EXPECT_TRUE(EqualRect(&tool.rect, &line));
      // The mouse over the middle of the line finds that entry's tool.
      TTHITTESTINFOW hit{};
      hit.hwnd = list;
      hit.pt = {(line.left + line.right) / 2, (line.top + line.bottom) / 2};
      hit.ti.cbSize = TTTOOLINFOW_V2_SIZE;
      ASSERT_TRUE(SendMessageW(tips, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)));
      EXPECT_EQ(hit.ti.uId, i);
    }
  });
}

TEST(Win32Window, DroppedPortListIsAsWideAsItsLongestEntry) {
  WindowRun run;
  run.ports = {3};
  run.Run([](CPelmarDlg& dialog) {
    const HWND box = GetDlgItem(dialog.window(), pelmar::panel::kPortBox);
    RECT shown{};
    GetWindowRect(box, &shown);
    const LRESULT narrow = SendMessageW(box, CB_GETDROPPEDWIDTH, 0, 0);
    EXPECT_EQ(narrow, shown.right - shown.left);
    dialog.OfferPort("udp:127.0.0.1:65535");
    const HDC context = GetDC(box);
    const HGDIOBJ old =
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
    SIZE longest{};
    GetTextExtentPoint32W(context, L"udp:127.0.0.1:65535", 19, &longest);
    SelectObject(context, old);
    ReleaseDC(box, context);
    const LRESULT dropped = SendMessageW(box, CB_GETDROPPEDWIDTH, 0, 0);
    // The text, the list's borders and a scroll bar side by side.
    EXPECT_GE(dropped, longest.cx + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_GE(dropped, narrow);
  });
}

TEST(Win32Window, SystemMenuHasTrafficAndTheChainThenEndsWithAbout) {
  WindowRun run;
  run.Run([](CPelmarDlg& dialog) {
    const HMENU menu = GetSystemMenu(dialog.window(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 10);
    const auto isSeparator = [&](int position) {
      return (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_SEPARATOR) != 0;
    };
    // Ends with a separator and About; the panel's own items stand before
    // that, after a separator of their own.
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(count - 1), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&About Pelmar...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(CPelmarDlg::kAboutCommand));
    EXPECT_TRUE(isSeparator(count - 2));
    EXPECT_EQ(GetMenuItemID(menu, count - 3), static_cast<UINT>(CPelmarDlg::kShareCameraCommand));
    GetMenuStringA(menu, static_cast<UINT>(count - 3), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Share Camera on the &Network");
    EXPECT_EQ(GetMenuState(menu, CPelmarDlg::kShareCameraCommand, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuItemID(menu, count - 4),
              static_cast<UINT>(CPelmarDlg::kClearInterfacesCommand));
    EXPECT_EQ(GetMenuItemID(menu, count - 5), static_cast<UINT>(CPelmarDlg::kSetAddressesCommand));
    EXPECT_EQ(GetMenuItemID(menu, count - 6), static_cast<UINT>(CPelmarDlg::kCameraReportCommand));
    GetMenuStringA(menu, static_cast<UINT>(count - 6), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Save Camera &Report...");
    EXPECT_EQ(GetMenuItemID(menu, count - 7), static_cast<UINT>(CPelmarDlg::kFindCameraCommand));
    EXPECT_EQ(GetMenuItemID(menu, count - 8), static_cast<UINT>(CPelmarDlg::kFastRepliesCommand));
    EXPECT_EQ(GetMenuItemID(menu, count - 9), static_cast<UINT>(CPelmarDlg::kTrafficCommand));
    EXPECT_TRUE(isSeparator(count - 10));
    // The minimised window's drag icon is the program's.
    ASSERT_NE(dialog.GetDragIcon(), nullptr);
    EXPECT_EQ(SendMessageW(dialog.window(), WM_QUERYDRAGICON, 0, 0),
              reinterpret_cast<LRESULT>(dialog.GetDragIcon()));
    // Fast Replies is off until chosen, and checked while on.
    EXPECT_FALSE(dialog.panel().fastReplies());
    SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kFastRepliesCommand, 0);
    EXPECT_TRUE(dialog.panel().fastReplies());
    EXPECT_EQ(GetMenuState(menu, CPelmarDlg::kFastRepliesCommand, MF_BYCOMMAND) & MF_CHECKED,
              static_cast<UINT>(MF_CHECKED));
    SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kFastRepliesCommand, 0);
    EXPECT_FALSE(dialog.panel().fastReplies());
    // The traffic window opens from the menu and starts empty.
    SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kTrafficCommand, 0);
    ASSERT_NE(dialog.trafficWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog.trafficWindow()->window()));
    EXPECT_EQ(dialog.trafficWindow()->statusText(), "0 messages held");
  });
}

// The About item opens the About box, modal; its OK ends it and the panel
// is as it was.
TEST(Win32Window, AboutBoxOpensFromTheSystemMenuAndCloses) {
  WindowRun run;
  std::string caption;
  std::string texts;
  LONG versionStyle = 0;
  bool overThePanel = false;
  run.Run([&](CPelmarDlg& dialog) {
    // The box runs its own loop inside the menu command; a watcher closes it.
    std::thread watcher([&] {
      for (int attempt = 0; attempt < 200; ++attempt) {
        if (const HWND about = FindWindowW(nullptr, L"About Pelmar")) {
          char text[128] = {};
          GetWindowTextA(about, text, sizeof text);
          caption = text;
          texts = ChildTexts(about);
          overThePanel = CentreLiesOver(about, GetWindow(about, GW_OWNER));
          // The version line shows an "&" as itself.
          if (const HWND version =
                  FindWindowExW(about, nullptr, L"Static", L"Pelmar, Version 1.4")) {
            versionStyle = GetWindowLongW(version, GWL_STYLE);
          }
          PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kAboutCommand, 0);
    watcher.join();
    EXPECT_FALSE(dialog.ending());
    EXPECT_TRUE(IsWindowEnabled(dialog.window()));
  });
  EXPECT_EQ(caption, "About Pelmar");
  EXPECT_NE(texts.find("Pelmar, Version 1.4"), std::string::npos) << texts;
  EXPECT_NE(versionStyle & SS_NOPREFIX, 0);
  EXPECT_TRUE(overThePanel) << "the About box opens over the panel";
  EXPECT_TRUE(run.messages.empty());
}

// A right click offers the panel's commands of the system menu, and choosing
// one runs it.
TEST(Win32Window, RightClickOffersTheSystemMenusCommands) {
  WindowRun run;
  std::vector<std::string> offered;
  run.Run([&](CPelmarDlg& dialog) {
    const HWND panel = dialog.window();
    const std::vector<std::string> system = MenuTexts(GetSystemMenu(panel, FALSE));
    RECT frame{};
    GetWindowRect(panel, &frame);
    // The menu runs its own loop inside the message; a watcher reads it and
    // answers with keys.
    const auto menuShownAt = [&](LPARAM where, const std::vector<WPARAM>& keys) {
      std::vector<std::string> texts;
      std::thread watcher([&] {
        for (int attempt = 0; attempt < 100; ++attempt) {
          if (const HWND menu = FindWindowW(L"#32768", nullptr)) {
            texts = MenuTexts(reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)));
            for (WPARAM key : keys) PostMessageW(menu, WM_KEYDOWN, key, 0);
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
      SendMessageW(panel, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel), where);
      watcher.join();
      return texts;
    };
    // On the title bar the click stays the system's window menu.
    const std::vector<std::string> onTitle =
        menuShownAt(MAKELPARAM(frame.left + 100, frame.top + 8), {VK_ESCAPE});
    // Inside the panel: first Escape, then Down and Enter (the first item).
    const LPARAM where = MAKELPARAM(frame.left + 40, frame.top + 60);
    for (const std::vector<WPARAM>& keys :
         {std::vector<WPARAM>{VK_ESCAPE}, std::vector<WPARAM>{VK_DOWN, VK_RETURN}}) {
      offered = menuShownAt(where, keys);
      ASSERT_FALSE(offered.empty());
      // The system menu's own items, then a separator, then the panel's.
      ASSERT_GE(system.size(), offered.size());
      EXPECT_EQ(std::vector<std::string>(system.end() - static_cast<std::ptrdiff_t>(offered.size()),
                                         system.end()),
                offered);
    }
    EXPECT_NE(onTitle, offered);
    ASSERT_NE(dialog.trafficWindow(), nullptr) << "the first item opens the traffic window";
    EXPECT_TRUE(IsWindowVisible(dialog.trafficWindow()->window()));
    EXPECT_TRUE(CentreLiesOver(dialog.trafficWindow()->window(), panel))
        << "the traffic window opens over the panel";
  });
  EXPECT_EQ(offered.front(), "&Traffic...\tCtrl+T");
  EXPECT_EQ(offered.back(), "&About Pelmar...");
  EXPECT_TRUE(run.messages.empty());
}

// The file chooser belongs to the panel, which waits behind it: no second
// chooser, and no other action, can start while it is up.
TEST(Win32Window, FileChooserIsOwnedByThePanelWhichWaitsBehindIt) {
  WindowRun run;
  bool found = false;
  HWND owner = nullptr;
  HWND panel = nullptr;
  BOOL panelEnabled = TRUE;
  run.Run([&](CPelmarDlg& dialog) {
    panel = dialog.window();
    std::thread watcher([&] {
      for (int attempt = 0; attempt < 200; ++attempt) {
        if (const HWND chooser = FindWindowW(L"#32770", L"Open")) {
          found = true;
          owner = GetWindow(chooser, GW_OWNER);
          panelEnabled = IsWindowEnabled(panel);
          PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    Click(panel, pelmar::panel::kBrowseButton);
    watcher.join();
    EXPECT_TRUE(IsWindowEnabled(panel));
    EXPECT_EQ(dialog.panel().table().sliderCount, 0) << "cancelled: nothing loaded";
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(owner, panel);
  EXPECT_FALSE(panelEnabled);
  EXPECT_TRUE(run.messages.empty());
}

// A file whose name the system's 8-bit code page cannot spell loads, and the
// file-name box shows the name as the system spells it.
TEST(Win32Window, CommandFileNamedInAnotherScriptLoadsWithItsName) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"\x043A\x0430\x043C\x0435\x0440\x0430 \x2013 " +
                            std::to_wstring(GetCurrentProcessId()) + L".csv";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string content = pelmar::testing::kSixSlidersCommandFile;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  const std::string utf8 = pelmar::system::Utf8FromWide(path);
  WindowRun run;
  run.Run([&](CPelmarDlg& dialog) {
    dialog.SetFileChooser([&](auto) { return utf8; });
    Click(dialog.window(), pelmar::panel::kBrowseButton);
    EXPECT_EQ(dialog.panel().table().sliderCount, 6);
    wchar_t shown[MAX_PATH] = {};
    GetDlgItemTextW(dialog.window(), pelmar::panel::kFileNameBox, shown, MAX_PATH);
    EXPECT_EQ(std::wstring(shown), path);
  });
  DeleteFileW(path.c_str());
  for (const ShownMessage& box : run.messages) ADD_FAILURE() << "a box: " << box.text;
}

// The window on the camera the stage starts for it: its COM port and the
// file its log goes to, read once for the suite. The stage names both
// together; without either, every test of the suite is skipped.
class Win32WindowOnACamera : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* port = std::getenv("PELMAR_COM_WINDOW");
    const char* log = std::getenv("PELMAR_WINDOW_CAMERA_LOG");
    comPort = port ? port : "";
    logPath = log ? log : "";
  }
  void SetUp() override {
    if (comPort.empty()) GTEST_SKIP() << "no camera: PELMAR_COM_WINDOW names none";
    if (logPath.empty()) GTEST_SKIP() << "no camera log: PELMAR_WINDOW_CAMERA_LOG names none";
  }

  // The camera's log, read until `hex` shows up in it or `within` passes:
  // by default long enough for a message a test expects on any loaded
  // machine; a test that expects none gives a shorter time.
  static bool CameraLogShows(const std::string& hex,
                             std::chrono::milliseconds within = std::chrono::seconds(10));

  static inline std::string comPort;
  static inline std::string logPath;
};

bool Win32WindowOnACamera::CameraLogShows(const std::string& hex,
                                          std::chrono::milliseconds within) {
  for (int attempt = 0; attempt <= within.count() / 50; ++attempt) {
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    if (text.str().find(hex) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(Win32WindowOnACamera, DrivesACameraOnAComPort) {
  const std::string commands = PELMAR_EXAMPLES_DIR "/ptz-camera.csv";
  WindowRun run;
  run.Run([&](CPelmarDlg& dialog) {
    const HWND window = dialog.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, comPort.c_str());
    Click(window, pelmar::panel::kOpenButton);
    ASSERT_TRUE(dialog.panel().link().port().IsOpen());
    dialog.SetFileChooser([&](auto) { return commands; });
    Click(window, pelmar::panel::kBrowseButton);
    Click(window, pelmar::panel::kReplySupportBox);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, pelmar::panel::kConnectButton)));

    // Zoom to 0x1234, the second row: 81 01 04 47 01 02 03 04 FF.
    const pelmar::panel::SliderRowControls& zoom = pelmar::panel::kSliderRows[1];
    EXPECT_EQ(Text(window, zoom.nameBox), "Zoom");
    // Only the release counts: arrow keys, page clicks and tracking while
    // dragging are dropped, so the row keeps its value.
    const std::string before = Text(window, zoom.valueBox);
    const HWND zoomBar = GetDlgItem(window, zoom.trackbar);
    for (const int code : {TB_LINEDOWN, TB_PAGEDOWN, TB_THUMBTRACK, TB_ENDTRACK, TB_BOTTOM}) {
      SendMessageW(zoomBar, TBM_SETPOS, TRUE, 0x1000);
      SendMessageW(window, WM_HSCROLL, MAKEWPARAM(code, 0x1000), reinterpret_cast<LPARAM>(zoomBar));
      EXPECT_EQ(Text(window, zoom.valueBox), before) << "code " << code;
    }
    EXPECT_FALSE(CameraLogShows("81 01 04 47 01 00 00 00 FF", std::chrono::seconds(2)));
    // The position is the one the release notification carries.
    SendMessageW(zoomBar, TBM_SETPOS, TRUE, 0x0777);
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0x0100),
                 reinterpret_cast<LPARAM>(zoomBar));
    EXPECT_EQ(Text(window, zoom.valueBox), "256");
    EXPECT_TRUE(CameraLogShows("81 01 04 47 00 01 00 00 FF"));
    ReleaseThumb(window, zoom.trackbar, 0x1234);
    EXPECT_EQ(Text(window, zoom.valueBox), "4660");
    EXPECT_TRUE(CameraLogShows("81 01 04 47 01 02 03 04 FF"));
    // Moved away and read back: "Connect" asks the camera.
    SendDlgItemMessageW(window, zoom.trackbar, TBM_SETPOS, TRUE, 7);
    Click(window, pelmar::panel::kConnectButton);
    EXPECT_EQ(SendDlgItemMessageW(window, zoom.trackbar, TBM_GETPOS, 0, 0), 0x1234);
    EXPECT_TRUE(CameraLogShows("81 09 04 47 FF"));
    // The first command button of the example: Power On.
    EXPECT_EQ(Text(window, pelmar::panel::kCommandButtons[0]), "Power On");
    Click(window, pelmar::panel::kCommandButtons[0]);
    EXPECT_TRUE(CameraLogShows("81 01 04 00 02 FF"));
    // The chain's item on the system menu: the camera is a chain of one.
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kSetAddressesCommand, 0);
    EXPECT_TRUE(CameraLogShows("88 30 01 FF"));
    // Camera 2 picked in the address box: without reply support, loading
    // the commands takes it up, and every message after it carries it.
    // Nobody answers there, so no reply is asked for.
    Click(window, pelmar::panel::kReplySupportBox);
    SendDlgItemMessageW(window, pelmar::panel::kAddressBox, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(Text(window, pelmar::panel::kAddressBox), "2");
    Click(window, pelmar::panel::kBrowseButton);
    Click(window, pelmar::panel::kCommandButtons[0]);
    EXPECT_TRUE(CameraLogShows("82 01 04 00 02 FF"));
  });
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, "1 camera(s) found: addresses 1 to 1");
  EXPECT_EQ(run.messages[0].icon, pelmar::model::MessageIcon::Information);
}

// A camera on udp-raw: that never answers: a loopback datagram socket that
// only counts what reaches it.
class SilentUdpCamera {
 public:
  SilentUdpCamera() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    u_long nonBlocking = 1;
    ::ioctlsocket(socket_, FIONBIO, &nonBlocking);
  }
  ~SilentUdpCamera() {
    ::closesocket(socket_);
    ::WSACleanup();
  }
  SilentUdpCamera(const SilentUdpCamera&) = delete;
  SilentUdpCamera& operator=(const SilentUdpCamera&) = delete;

  std::string portText() const { return "udp-raw:127.0.0.1:" + std::to_string(port_); }
  // The messages that have arrived since the last call.
  int TakeMessages() {
    int count = 0;
    char bytes[64];
    while (::recv(socket_, bytes, sizeof bytes, 0) > 0) ++count;
    return count;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  unsigned short port_ = 0;
};

// A chain of cameras behind a udp-raw: bridge, on a loopback datagram
// socket served from a thread of its own: the Address Set and IF_Clear come
// back as they pass the chain, every other message gets an acknowledge and a
// completion, and it sends a Network Change when told, as a camera that
// powers up does. It keeps every message it got.
class BridgedUdpCamera {
 public:
  explicit BridgedUdpCamera(int cameras) : cameras_(cameras) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    DWORD timeoutMs = 50;  // how often the thread looks whether to stop
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                 sizeof timeoutMs);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BridgedUdpCamera() {
    stopping_ = true;
    thread_.join();
    ::closesocket(socket_);
    ::WSACleanup();
  }
  BridgedUdpCamera(const BridgedUdpCamera&) = delete;
  BridgedUdpCamera& operator=(const BridgedUdpCamera&) = delete;

  std::string portText() const { return "udp-raw:127.0.0.1:" + std::to_string(port_); }
  void SendNetworkChange() { Send({0x90, 0x38, 0xFF}); }
  std::vector<std::vector<std::uint8_t>> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    while (!stopping_) {
      unsigned char bytes[64];
      sockaddr_in from{};
      int length = sizeof from;
      const int n = ::recvfrom(socket_, reinterpret_cast<char*>(bytes), sizeof bytes, 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      const std::vector<unsigned char> message(bytes, bytes + n);
      {
        std::lock_guard lock(mutex_);
        client_ = from;
        haveClient_ = true;
        received_.push_back(message);
      }
      if (message == std::vector<unsigned char>{0x88, 0x30, 0x01, 0xFF}) {
        // Each camera takes the next address and passes the rest on.
        Send({0x88, 0x30, static_cast<unsigned char>(cameras_ + 1), 0xFF});
      } else if (message == std::vector<unsigned char>{0x88, 0x01, 0x00, 0x01, 0xFF}) {
        Send(message);
      } else {
        Send({0x90, 0x41, 0xFF});
        Send({0x90, 0x51, 0xFF});
      }
    }
  }
  void Send(const std::vector<unsigned char>& bytes) {
    std::lock_guard lock(mutex_);
    if (!haveClient_) return;
    ::sendto(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
             0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
  }

  const int cameras_;
  SOCKET socket_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::mutex mutex_;
  sockaddr_in client_{};
  bool haveClient_ = false;
  std::vector<std::vector<std::uint8_t>> received_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A command file in the temporary folder, gone with the object.
class TempCommandFile {
 public:
  explicit TempCommandFile(const std::string& content) {
    char folder[MAX_PATH];
    ::GetTempPathA(sizeof folder, folder);
    path_ = std::string(folder) + "pelmar-window-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64()) + ".csv";
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempCommandFile() { ::DeleteFileA(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Closed while a box of a "Connect" sweep is up, the window ends the sweep
// there: no exchange and no box after the one on the screen, instead of a
// box for every row left.
TEST(Win32Window, ClosedDuringASweepEndsItAtTheBoxOnTheScreen) {
  SilentUdpCamera camera;
  TempCommandFile commands(pelmar::testing::kSixSlidersCommandFile);
  constexpr std::size_t kCloseAtBox = 2;
  WindowRun run;
  int exchangesBeforeConnect = -1;
  const INT_PTR result = run.Run([&](CPelmarDlg& dialog) {
    const HWND window = dialog.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, camera.portText().c_str());
    Click(window, pelmar::panel::kOpenButton);
    ASSERT_TRUE(dialog.panel().link().port().IsOpen());
    dialog.SetFileChooser([&](auto) { return commands.path(); });
    Click(window, pelmar::panel::kBrowseButton);
    Click(window, pelmar::panel::kReplySupportBox);
    ASSERT_TRUE(run.messages.empty());
    exchangesBeforeConnect = camera.TakeMessages();
    dialog.SetMessageSpy(
        [&](std::string_view text, std::string_view caption, pelmar::model::MessageIcon icon) {
          run.messages.push_back({std::string(text), std::string(caption), icon});
          if (run.messages.size() != kCloseAtBox) return;
          // The close reaches the window while the box is up, and the box's
          // own loop hands on what the dialog makes of it.
          SendMessageW(window, WM_CLOSE, 0, 0);
          MSG message;
          while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
          }
        });
    Click(window, pelmar::panel::kConnectButton);
    EXPECT_TRUE(dialog.ending());
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(exchangesBeforeConnect, 0);
  EXPECT_EQ(camera.TakeMessages(), static_cast<int>(kCloseAtBox));
  ASSERT_EQ(run.messages.size(), kCloseAtBox);
  for (const ShownMessage& box : run.messages) {
    EXPECT_EQ(box.text, "No VISCA response message");
    EXPECT_EQ(box.caption, "Error");
  }
}

// A file name in the temporary folder, of this run's own; the file goes with
// the object.
class TempPath {
 public:
  explicit TempPath(const std::string& name) {
    char folder[MAX_PATH];
    ::GetTempPathA(sizeof folder, folder);
    path_ = std::string(folder) + "pelmar-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64()) + "-" + name;
  }
  ~TempPath() { ::DeleteFileA(path_.c_str()); }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// Clicks a button of a top-level window by its caption.
void ClickButton(HWND window, const wchar_t* caption) {
  const HWND button = FindWindowExW(window, nullptr, L"Button", caption);
  ASSERT_NE(button, nullptr);
  SendMessageW(button, BM_CLICK, 0, 0);
}

// The texts of a message box that `action` brings up, which a watcher reads
// and then closes with OK; empty when none came up.
std::string TextOfTheBoxOf(const wchar_t* caption, const std::function<void()>& action) {
  std::string texts;
  std::thread watcher([&] {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (const HWND box = FindWindowW(L"#32770", caption)) {
        texts = ChildTexts(box);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  action();
  watcher.join();
  return texts;
}

std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return "(the clipboard did not open)";
  std::string text = "(no text on the clipboard)";
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
      text.assign(static_cast<std::size_t>(std::max(size, 1)) - 1, '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The traffic window after one command button's exchange with the demo
// camera: its lines are the message sent and the camera's two replies; "Save
// as Text" writes those records; a save into a folder that does not exist
// shows why and loses nothing; "Copy" puts the lines on the clipboard.
TEST(Win32Window, TrafficWindowShowsSavesAndCopiesAnExchange) {
  WindowRun run;
  const std::unique_ptr<pelmar::sim::Demo> demo =
      StartDemoFor(run.dialog(), pelmar::sim::StartDemo);
  ASSERT_NE(demo, nullptr);
  TempPath saved("traffic.txt");
  TempPath savedAgain("traffic-again.txt");
  const std::string unreachable = saved.path() + "-missing-folder\\traffic.txt";
  run.Run([&](CPelmarDlg& dialog) {
    const HWND window = dialog.window();
    // Loaded without reply support, the buttons show at once; the exchange
    // then reads the camera's replies.
    dialog.OpenPortAndLoad(demo->PortToOpen(), PELMAR_EXAMPLES_DIR "/ptz-camera.csv");
    ASSERT_TRUE(dialog.panel().link().port().IsOpen());
    Click(window, pelmar::panel::kReplySupportBox);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kTrafficCommand, 0);
    pelmar::win32::TrafficWindow* traffic = dialog.trafficWindow();
    ASSERT_NE(traffic, nullptr);
    const HWND trafficWindow = traffic->window();
    ClickButton(trafficWindow, L"C&lear");
    ASSERT_EQ(traffic->lineCount(), 0);

    ASSERT_EQ(Text(window, pelmar::panel::kCommandButtons[0]), "Power On");
    Click(window, pelmar::panel::kCommandButtons[0]);
    ASSERT_EQ(traffic->lineCount(), 3);
    std::vector<std::vector<std::string>> cells;
    for (int i = 0; i < traffic->lineCount(); ++i)
      cells.push_back(Split(traffic->LineText(i), '\t'));
    // The fault mark, ms, direction, bytes, words.
    ASSERT_EQ(cells[0].size(), 5u) << traffic->LineText(0);
    EXPECT_EQ(cells[0][2], "out");
    EXPECT_EQ(cells[0][3], "81 01 04 00 02 FF");
    EXPECT_EQ(cells[0][4].rfind("button 1 \"Power On\" command", 0), 0u) << cells[0][4];
    ASSERT_EQ(cells[1].size(), 5u) << traffic->LineText(1);
    EXPECT_EQ(cells[1][2], "in");
    EXPECT_EQ(cells[1][3], "90 41 FF");
    EXPECT_EQ(cells[1][4].rfind("ACK socket 1", 0), 0u) << cells[1][4];
    ASSERT_EQ(cells[2].size(), 5u) << traffic->LineText(2);
    EXPECT_EQ(cells[2][3], "90 51 FF");
    EXPECT_EQ(cells[2][0], "");
    EXPECT_EQ(traffic->statusText(), "2 messages held");

    traffic->SetSaveChooser([&] { return saved.path(); });
    ClickButton(trafficWindow, L"&Save as Text...");
    // Lines end CR LF, as the tools of Windows read them.
    const std::string savedText = FileText(saved.path());
    EXPECT_EQ(std::count(savedText.begin(), savedText.end(), '\n'), 3);
    EXPECT_EQ(std::count(savedText.begin(), savedText.end(), '\r'), 3);
    EXPECT_EQ(savedText.find("\r\n") + 1, savedText.find('\n'));
    const std::vector<std::string> records = Split(savedText, '\n');
    // A heading, then the message sent and the reply read.
    ASSERT_EQ(records.size(), 3u) << FileText(saved.path());
    EXPECT_EQ(records[0].rfind("# wall-clock", 0), 0u);
    const std::vector<std::string> sent = Split(records[1], '\t');
    const std::vector<std::string> read = Split(records[2], '\t');
    ASSERT_EQ(sent.size(), 10u) << records[1];
    ASSERT_EQ(read.size(), 10u) << records[2];
    EXPECT_EQ(sent[3], "out");
    EXPECT_EQ(sent[5], "81 01 04 00 02 FF");
    EXPECT_EQ(read[3], "in");
    EXPECT_EQ(read[5], "90 41 FF 90 51 FF");
    EXPECT_EQ(read[7], "");

    // Into a folder that does not exist: the box names the path, and the
    // window and the log keep every line for the next try.
    traffic->SetSaveChooser([&] { return unreachable; });
    const std::string box =
        TextOfTheBoxOf(L"Traffic", [&] { ClickButton(trafficWindow, L"&Save as Text..."); });
    EXPECT_NE(box.find("Cannot save " + unreachable + ":"), std::string::npos) << box;
    EXPECT_EQ(traffic->lineCount(), 3);
    traffic->SetSaveChooser([&] { return savedAgain.path(); });
    ClickButton(trafficWindow, L"&Save as Text...");
    EXPECT_EQ(FileText(savedAgain.path()), FileText(saved.path()));

    // With no line selected, Copy takes them all, one a line.
    ClickButton(trafficWindow, L"&Copy");
    EXPECT_EQ(ClipboardText(), traffic->LineText(0) + "\r\n" + traffic->LineText(1) + "\r\n" +
                                   traffic->LineText(2) + "\r\n");
  });
  EXPECT_TRUE(run.messages.empty());
}

// Neither save replaces what is no regular file: a device (NUL, a COM port)
// or a folder is refused, and each box says what the name is, in the
// system's words too.
TEST(Win32Window, SavesRefuseDevicesAndFolders) {
  TempPath folder("folder");
  ASSERT_TRUE(CreateDirectoryA(folder.path().c_str(), nullptr));
  const std::string device = " is a device, not a regular file (" +
                             pelmar::system::SystemErrorText(ERROR_NOT_SUPPORTED) + ")";
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"the null device", "NUL", "NUL" + device},
      {"a serial port", "COM1", "COM1" + device},
      {"the null device in the device space", R"(\\.\NUL)", R"(\\.\NUL)" + device},
      {"a folder", folder.path(),
       folder.path() + " is a folder, not a regular file (" +
           pelmar::system::SystemErrorText(ERROR_ACCESS_DENIED) + ")"},
  };
  WindowRun run;
  std::vector<std::string> trafficBoxes;
  run.Run([&](CPelmarDlg& dialog) {
    SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kTrafficCommand, 0);
    pelmar::win32::TrafficWindow* traffic = dialog.trafficWindow();
    ASSERT_NE(traffic, nullptr);
    for (const Case& c : cases) {
      dialog.SetReportChooser([&] { return c.path; });
      SendMessageW(dialog.window(), WM_SYSCOMMAND, CPelmarDlg::kCameraReportCommand, 0);
      traffic->SetSaveChooser([&] { return c.path; });
      trafficBoxes.push_back(
          TextOfTheBoxOf(L"Traffic", [&] { ClickButton(traffic->window(), L"&Save as Text..."); }));
    }
  });
  ASSERT_EQ(run.messages.size(), std::size(cases));
  ASSERT_EQ(trafficBoxes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(run.messages[i].text, "Cannot save " + cases[i].path + ":\n" + cases[i].reason);
    EXPECT_NE(trafficBoxes[i].find(cases[i].reason), std::string::npos) << trafficBoxes[i];
  }
  // The folder is still one, with nothing left in it.
  const DWORD attributes = GetFileAttributesA(folder.path().c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryA(folder.path().c_str()));
}

// A new user's first "Connect" on the demo, started as the program starts
// it: every row of the example file reads the demo camera's value back, and
// no box comes up.
TEST(Win32Window, DemoCameraAnswersEveryRowOfTheExample) {
  WindowRun run;
  const std::unique_ptr<pelmar::sim::Demo> demo =
      StartDemoFor(run.dialog(), pelmar::sim::StartDemo);
  ASSERT_NE(demo, nullptr);
  run.Run([&](CPelmarDlg& dialog) {
    const HWND window = dialog.window();
    const std::vector<std::string> entries = ComboEntries(window, pelmar::panel::kPortBox);
    EXPECT_NE(std::find(entries.begin(), entries.end(), demo->PortToOpen()), entries.end());
    Click(window, pelmar::panel::kReplySupportBox);
    dialog.OpenPortAndLoad(demo->PortToOpen(), PELMAR_EXAMPLES_DIR "/ptz-camera.csv");
    ASSERT_TRUE(dialog.panel().link().port().IsOpen());
    ASSERT_EQ(dialog.panel().table().sliderCount, 20);
    // With reply support, the rows wait for the camera's values.
    EXPECT_EQ(Text(window, pelmar::panel::kSliderRows[1].valueBox), "---");
    Click(window, pelmar::panel::kConnectButton);
    for (const pelmar::panel::SliderRowControls& row : pelmar::panel::kSliderRows) {
      EXPECT_NE(Text(window, row.valueBox), "---") << Text(window, row.nameBox);
    }
    // The demo camera's zoom 0x0800 and focus 0x2000, and its IR cut filter in.
    EXPECT_EQ(Text(window, pelmar::panel::kSliderRows[1].valueBox), "2048");
    EXPECT_EQ(SendDlgItemMessageW(window, pelmar::panel::kSliderRows[1].trackbar, TBM_GETPOS, 0, 0),
              0x0800);
    EXPECT_EQ(Text(window, pelmar::panel::kSliderRows[3].valueBox), "8192");
    EXPECT_EQ(Text(window, pelmar::panel::kSliderRows[19].valueBox), "Day");
  });
  for (const ShownMessage& box : run.messages) ADD_FAILURE() << "a box: " << box.text;
}

// A loopback controller's UDP socket that gives up on a reply after five
// seconds.
class LoopbackController {
 public:
  explicit LoopbackController(std::uint16_t port) : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
    DWORD wait = 5000;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~LoopbackController() { closesocket(socket_); }
  // How long Receive waits from now on.
  void SetWait(DWORD milliseconds) {
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
  }
  LoopbackController(const LoopbackController&) = delete;
  LoopbackController& operator=(const LoopbackController&) = delete;

  void Send(const std::vector<std::uint8_t>& bytes) {
    sendto(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }
  // The next datagram as hex, or "" when none came.
  std::string Receive() {
    char bytes[64] = {};
    const int got = recv(socket_, bytes, sizeof bytes, 0);
    std::string hex;
    for (int i = 0; i < got; ++i) {
      char two[4] = {};
      std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(bytes[i]));
      hex += two;
    }
    return hex;
  }

 private:
  SOCKET socket_;
  sockaddr_in to_{};
};

// Whether a UDP socket of our own can take `port` on the loopback: the
// share's listener has let it go.
bool LoopbackPortIsFree(std::uint16_t port) {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  closesocket(s);
  return bound;
}

// "Share Camera on the Network" from the system menu: checked on the open
// COM port, a loopback
// controller's encapsulated command gets its acknowledge and completion
// through the window's own modal loop; unchecked, the sockets close.
TEST_F(Win32WindowOnACamera, SharesTheCameraOnTheNetworkFromTheSystemMenu) {
  WSADATA winsock{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  WindowRun run;
  CPelmarDlg& dialog = run.dialog();
  std::uint16_t port = 0;
  std::string ack;
  std::string completion;
  bool freeWhileShared = true;
  bool freeOnceUnchecked = false;
  std::thread controller;
  const auto steps = [&](CPelmarDlg& shown) {
    const HWND window = shown.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, comPort.c_str());
    Click(window, pelmar::panel::kOpenButton);
    ASSERT_TRUE(shown.panel().link().port().IsOpen());
    pelmar::share::ShareSettings settings;
    settings.udpPort = 0;  // any free port on 127.0.0.1
    shown.share().SetSettings(settings);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    ASSERT_TRUE(shown.share().checked());
    EXPECT_EQ(
        GetMenuState(GetSystemMenu(window, FALSE), CPelmarDlg::kShareCameraCommand, MF_BYCOMMAND) &
            MF_CHECKED,
        static_cast<UINT>(MF_CHECKED));
    ASSERT_NE(shown.share().server(), nullptr);
    EXPECT_EQ(shown.host().watchedSockets(), 1u) << "the one UDP listener";
    EXPECT_FALSE(shown.host().looksAtLine()) << "no timer while idle";
    const std::vector<std::string> texts = shown.share().server()->ListeningTexts();
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(texts[0].rfind("udp:127.0.0.1:", 0), 0u) << texts[0];
    port = static_cast<std::uint16_t>(std::stoi(texts[0].substr(14)));
    // The controller runs beside the window; the window answers it from its
    // modal loop, then the controller unchecks the item and ends the run.
    controller = std::thread([&, window] {
      {
        LoopbackController udp(port);
        udp.Send(
            {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});
        ack = udp.Receive();
        completion = udp.Receive();
      }
      freeWhileShared = LoopbackPortIsFree(port);
      // Sent, not posted: it returns once the window has unchecked the item.
      SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
      freeOnceUnchecked = LoopbackPortIsFree(port);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
  };
  dialog.SetAutomation([&](CPelmarDlg& shown) {
    steps(shown);
    // A step that failed before the controller started ends the run here.
    if (!controller.joinable()) shown.End(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  if (controller.joinable()) controller.join();
  EXPECT_EQ(ack, "01 11 00 03 00 00 00 07 90 41 FF ");
  EXPECT_EQ(completion, "01 11 00 03 00 00 00 07 90 51 FF ");
  EXPECT_FALSE(freeWhileShared) << "the share held its port while checked";
  EXPECT_TRUE(freeOnceUnchecked) << "unchecked, its socket closed";
  EXPECT_FALSE(dialog.share().checked());
  EXPECT_EQ(dialog.share().server(), nullptr);
  EXPECT_EQ(dialog.host().watchedSockets(), 0u);
  for (const ShownMessage& box : run.messages) ADD_FAILURE() << "a box: " << box.text;
  WSACleanup();
}

// Find Camera on the shared COM port: the progress window's messages reach
// the share, which holds the controller while the search has the line; its
// command is answered once the search has put the port back, never in the
// middle of the search at another speed.
TEST_F(Win32WindowOnACamera, FindCameraHoldsTheSharedLinesControllers) {
  WSADATA winsock{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  WindowRun run;
  CPelmarDlg& dialog = run.dialog();
  std::vector<std::string> questions;
  dialog.SetQuestionSpy([&](std::string_view text) {
    questions.emplace_back(text);
    return false;
  });
  std::string ack;
  std::string completion;
  bool sentDuringSearch = false;
  bool searchUnderWayAtAck = true;
  std::thread controller;
  dialog.SetAutomation([&](CPelmarDlg& shown) {
    const HWND window = shown.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, comPort.c_str());
    Click(window, pelmar::panel::kOpenButton);
    pelmar::share::ShareSettings settings;
    settings.udpPort = 0;
    shown.share().SetSettings(settings);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    if (!shown.share().server()) {
      ADD_FAILURE() << "not shared";
      shown.End(IDOK);
      return;
    }
    const std::string at = shown.share().server()->ListeningTexts().at(0);
    const auto port = static_cast<std::uint16_t>(std::stoi(at.substr(at.rfind(':') + 1)));
    controller = std::thread([&, window, port] {
      {
        LoopbackController udp(port);
        // Sent once the search is under way.
        for (int i = 0; i < 500 && !FindWindowW(nullptr, L"Find Camera"); ++i) Sleep(10);
        sentDuringSearch = FindWindowW(nullptr, L"Find Camera") != nullptr;
        udp.Send(
            {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x08, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});
        ack = udp.Receive();
        searchUnderWayAtAck = FindWindowW(nullptr, L"Find Camera") != nullptr;
        completion = udp.Receive();
      }
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kFindCameraCommand, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  if (controller.joinable()) controller.join();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("1 camera answered at 9600 baud", 0), 0u) << questions[0];
  EXPECT_TRUE(sentDuringSearch);
  EXPECT_EQ(ack, "01 11 00 03 00 00 00 08 90 41 FF ");
  EXPECT_FALSE(searchUnderWayAtAck) << "answered in the middle of the search";
  EXPECT_EQ(completion, "01 11 00 03 00 00 00 08 90 51 FF ");
  EXPECT_TRUE(dialog.share().checked());
  for (const ShownMessage& box : run.messages) ADD_FAILURE() << "a box: " << box.text;
  WSACleanup();
}

// The system menu's text beneath "Share Camera on the Network", and whether
// it is grey; empty when the share item is the last of its group.
std::pair<std::string, bool> ItemBeneathShare(HWND window) {
  const HMENU menu = GetSystemMenu(window, FALSE);
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i + 1 < count; ++i) {
    if (GetMenuItemID(menu, i) != static_cast<UINT>(CPelmarDlg::kShareCameraCommand)) continue;
    if (GetMenuItemID(menu, i + 1) != static_cast<UINT>(CPelmarDlg::kSharingOnCommand)) return {};
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i + 1), text, sizeof text, MF_BYPOSITION);
    const bool grey =
        (GetMenuState(menu, static_cast<UINT>(i + 1), MF_BYPOSITION) & MF_GRAYED) != 0;
    return {text, grey};
  }
  return {};
}

// Where the window shares: pelmar-cli's --share-... options as its command
// line gives them, the menu naming each port while it shares; a port
// another program holds is said in the box as ever, whose second button
// shares on any free port instead, and a controller is served there.
TEST_F(Win32WindowOnACamera, SharesWhereTheOptionsOrTheBoxSayAndTheMenuSaysWhere) {
  WSADATA winsock{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  std::string error;
  std::vector<char*> wrong{const_cast<char*>("--share-udp"), const_cast<char*>("port")};
  EXPECT_FALSE(pelmar::panel::WindowShareSettings(wrong, error));
  EXPECT_EQ(error.rfind("--share-udp takes a port number", 0), 0u) << error;
  std::vector<char*> args{const_cast<char*>("--share-udp"), const_cast<char*>("0"),
                          const_cast<char*>("--share"), const_cast<char*>("--share-tcp"),
                          const_cast<char*>("0")};
  const std::optional<pelmar::share::ShareSettings> chosen =
      pelmar::panel::WindowShareSettings(args, error);
  ASSERT_TRUE(chosen.has_value()) << error;

  const SOCKET held = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  int length = sizeof at;
  getsockname(held, reinterpret_cast<sockaddr*>(&at), &length);
  const std::uint16_t heldPort = ntohs(at.sin_port);

  WindowRun run;
  CPelmarDlg& dialog = run.dialog();
  std::vector<std::string> offers;
  dialog.SetOfferSpy([&](std::string_view offer) {
    offers.emplace_back(offer);
    return true;
  });
  std::string resetAnswer;
  std::thread controller;
  const auto steps = [&](CPelmarDlg& shown) {
    const HWND window = shown.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, comPort.c_str());
    Click(window, pelmar::panel::kOpenButton);
    ASSERT_TRUE(shown.panel().link().port().IsOpen());
    shown.share().SetSettings(*chosen);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    ASSERT_TRUE(shown.share().checked());
    const std::vector<std::string> places = shown.share().server()->ListeningTexts();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].rfind("udp:127.0.0.1:", 0), 0u) << places[0];
    EXPECT_EQ(places[1].rfind("tcp:127.0.0.1:", 0), 0u) << places[1];
    EXPECT_EQ(ItemBeneathShare(window),
              std::make_pair("Sharing on " + places[0] + ", " + places[1], true));
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    ASSERT_FALSE(shown.share().checked());
    EXPECT_EQ(ItemBeneathShare(window), std::make_pair(std::string(), false));
    EXPECT_TRUE(offers.empty());

    pelmar::share::ShareSettings taken;
    taken.udpPort = heldPort;
    shown.share().SetSettings(taken);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text.rfind("Pelmar cannot listen for controllers on udp:127.0.0.1:" +
                                             std::to_string(heldPort) + ": ",
                                         0),
              0u)
        << run.messages[0].text;
    EXPECT_EQ(run.messages[0].icon, pelmar::model::MessageIcon::Error);
    EXPECT_EQ(offers, std::vector<std::string>{"Share on Any Free Port"});
    ASSERT_TRUE(shown.share().checked());
    const std::string other = shown.share().server()->ListeningTexts().at(0);
    const auto port = static_cast<std::uint16_t>(std::stoi(other.substr(other.rfind(':') + 1)));
    EXPECT_NE(port, heldPort);
    EXPECT_EQ(ItemBeneathShare(window), std::make_pair("Sharing on " + other, true));
    controller = std::thread([&, window, port] {
      {
        LoopbackController udp(port);
        udp.Send({0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
        resetAnswer = udp.Receive();
      }
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
  };
  dialog.SetAutomation([&](CPelmarDlg& shown) {
    steps(shown);
    if (!controller.joinable()) shown.End(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  if (controller.joinable()) controller.join();
  EXPECT_EQ(resetAnswer, "02 01 00 01 00 00 00 00 01 ");
  closesocket(held);
  WSACleanup();
}

// The camera pulled out while shared (the stage's camera on
// PELMAR_COM_SHARE_VANISHING goes away with its link on its second message
// and comes back two seconds later): no box comes up, so that nothing waits
// on the operator; the controller's sequence reset is answered meanwhile,
// and once the device is back the window opens it again and the
// controller's command reaches the camera. The traffic view has the loss.
TEST(Win32Window, APulledCameraWhileSharedRaisesNoBoxAndIsServedOnceItIsBack) {
  const char* com = std::getenv("PELMAR_COM_SHARE_VANISHING");
  if (!com) GTEST_SKIP() << "the stage names no vanishing camera (PELMAR_COM_SHARE_VANISHING)";
  WSADATA winsock{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  WindowRun run;
  CPelmarDlg& dialog = run.dialog();
  std::string first;
  std::string resetAnswer;
  std::string back;
  std::thread controller;
  dialog.SetAutomation([&](CPelmarDlg& shown) {
    const HWND window = shown.window();
    SetDlgItemTextA(window, pelmar::panel::kPortBox, com);
    Click(window, pelmar::panel::kOpenButton);
    pelmar::share::ShareSettings settings;
    settings.udpPort = 0;
    shown.share().SetSettings(settings);
    SendMessageW(window, WM_SYSCOMMAND, CPelmarDlg::kShareCameraCommand, 0);
    if (!shown.share().server()) {
      ADD_FAILURE() << "not shared";
      shown.End(IDOK);
      return;
    }
    const std::string at = shown.share().server()->ListeningTexts().at(0);
    const auto port = static_cast<std::uint16_t>(std::stoi(at.substr(at.rfind(':') + 1)));
    controller = std::thread([&, window, port] {
      LoopbackController udp(port);
      auto zoom = [](std::uint8_t sequence) {
        return std::vector<std::uint8_t>{0x01,     0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
                                         sequence, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
      };
      udp.Send(zoom(1));
      first = udp.Receive();
      udp.Receive();  // its completion
      udp.SetWait(500);
      // The second takes the camera away unanswered; the next meets the
      // dead port, which closes it as gone.
      udp.Send(zoom(2));
      udp.Receive();
      udp.Send(zoom(3));
      udp.Receive();
      udp.Send({0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
      resetAnswer = udp.Receive();
      // Windows says when a port arrives; Wine does not, so the test does,
      // until the camera is back and answers.
      for (std::uint8_t sequence = 4; sequence < 30 && back.empty(); ++sequence) {
        SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
        udp.Send(zoom(sequence));
        const std::string answer = udp.Receive();
        if (answer.find("90 41 FF") != std::string::npos) back = answer;
      }
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  if (controller.joinable()) controller.join();
  EXPECT_EQ(first, "01 11 00 03 00 00 00 01 90 41 FF ");
  EXPECT_EQ(resetAnswer, "02 01 00 01 00 00 00 00 01 ");
  EXPECT_NE(back, "") << "never answered once the camera was back";
  for (const ShownMessage& box : run.messages) ADD_FAILURE() << "a box: " << box.text;
  const pelmar::link::ExchangeLog& log = dialog.panel().link().log();
  bool gone = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    gone |= log.at(i).outcome == pelmar::link::RecordOutcome::Gone;
  }
  EXPECT_TRUE(gone);
  WSACleanup();
}

// A demo camera that cannot start leaves the window to start without it,
// saying why once.
TEST(Win32Window, StartsWithTheReasonWhenTheDemoCameraCannotStart) {
  WindowRun run;
  const std::unique_ptr<pelmar::sim::Demo> demo =
      StartDemoFor(run.dialog(), []() -> std::unique_ptr<pelmar::sim::Demo> {
        throw std::runtime_error("no loopback port is free");
      });
  EXPECT_EQ(demo, nullptr);
  bool shown = false;
  const INT_PTR result = run.Run([&](CPelmarDlg& dialog) {
    shown = IsWindowVisible(dialog.window()) != FALSE;
    // Only the probed ports: no camera is offered beside them.
    EXPECT_EQ(ComboEntries(dialog.window(), pelmar::panel::kPortBox),
              (std::vector<std::string>{"1", "10", "2"}));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(shown);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, "The demo camera could not start: no loopback port is free");
  EXPECT_EQ(run.messages[0].caption, "Error");
  EXPECT_EQ(run.messages[0].icon, pelmar::model::MessageIcon::Error);
}

using pelmar::panel::ActionId;

// The native window as the scenario table drives it, from inside its modal
// run: every call into the window is here, so that a change of the window's
// API is mended in one place.
class Win32WindowDriver final : public pelmar::testing::WindowDriver {
 public:
  Win32WindowDriver(WindowRun& run, CPelmarDlg& dialog)
      : run_(run), dialog_(dialog), window_(dialog.window()) {
    // The window asks through the spy instead of a box of its own.
    dialog_.SetQuestionSpy([this](std::string_view text) {
      pelmar::testing::ShownQuestion asked;
      asked.text = text;
      questions_.push_back(std::move(asked));
      return answerYes_;
    });
  }
  ~Win32WindowDriver() override {
    dialog_.SetQuestionSpy(nullptr);
    EndChooserWatch();
  }
  Win32WindowDriver(const Win32WindowDriver&) = delete;
  Win32WindowDriver& operator=(const Win32WindowDriver&) = delete;

  void SetText(int id, const std::string& text) override {
    SetDlgItemTextA(window_, id, text.c_str());
  }
  void Click(int id) override { SendDlgItemMessageW(window_, id, BM_CLICK, 0, 0); }
  void Pick(ActionId item) override {
    SendMessageW(window_, WM_SYSCOMMAND, static_cast<WPARAM>(pelmar::panel::Action(item).command),
                 0);
  }
  // What the dialog manager makes of the key.
  void Escape() override { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }
  void OpenCameraAndLoad() override {
    demo_ = StartDemoFor(dialog_, pelmar::sim::StartDemo);
    if (demo_) dialog_.OpenPortAndLoad(demo_->PortToOpen(), PELMAR_EXAMPLES_DIR "/ptz-camera.csv");
  }
  std::string LoadMissingFile() override {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "pelmar-" +
                             std::to_string(GetCurrentProcessId()) + "-missing-folder\\x.csv";
    dialog_.SetFileChooser([path](auto) { return path; });
    Click(pelmar::panel::kBrowseButton);
    return path;
  }
  void ClearTraffic() override {
    if (dialog_.trafficWindow()) {
      if (const HWND clear =
              FindWindowExW(dialog_.trafficWindow()->window(), nullptr, L"Button", L"C&lear")) {
        SendMessageW(clear, BM_CLICK, 0, 0);
      }
    }
  }
  void StartFailingDemo(const std::string& reason) override {
    demo_ = StartDemoFor(dialog_, [reason]() -> std::unique_ptr<pelmar::sim::Demo> {
      throw std::runtime_error(reason);
    });
  }
  void OpenChainAndLoad(int cameras) override {
    chain_ = std::make_unique<BridgedUdpCamera>(cameras);
    file_ = std::make_unique<TempCommandFile>("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    dialog_.OpenPortAndLoad(chain_->portText(), file_->path());
  }
  void NetworkChange() override {
    if (!chain_) return;
    chain_->SendNetworkChange();
    dialog_.panel().link().port().WaitForInput(std::chrono::steady_clock::now() +
                                               std::chrono::seconds(10));
  }
  void AnswerQuestions(bool yes) override { answerYes_ = yes; }
  pelmar::testing::CameraToFind PutCameraToFind() override {
    demo_ = StartDemoFor(dialog_, pelmar::sim::StartDemo);
    const std::string port = demo_ ? demo_->PortToOpen() : "";
    SetDlgItemTextA(window_, pelmar::panel::kPortBox, port.c_str());
    return {port, pelmar::panel::kPortBox, port, ""};
  }

  std::string Text(int id) override { return ::Text(window_, id); }
  bool Enabled(int id) override { return IsWindowEnabled(GetDlgItem(window_, id)) != FALSE; }
  bool Checked(int id) override { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  int TrackbarPosition(int id) override {
    return static_cast<int>(SendDlgItemMessageW(window_, id, TBM_GETPOS, 0, 0));
  }
  int TrackbarMaximum(int id) override {
    return static_cast<int>(SendDlgItemMessageW(window_, id, TBM_GETRANGEMAX, 0, 0));
  }
  std::vector<std::string> Entries(int id) override { return ComboEntries(window_, id); }
  std::vector<pelmar::testing::ShownBox> Boxes() override {
    std::vector<pelmar::testing::ShownBox> boxes;
    for (const ShownMessage& box : run_.messages)
      boxes.push_back({box.text, box.caption, box.icon});
    return boxes;
  }
  std::vector<pelmar::testing::TrafficLine> Traffic() override {
    std::vector<pelmar::testing::TrafficLine> lines;
    pelmar::win32::TrafficWindow* traffic = dialog_.trafficWindow();
    if (!traffic) return lines;
    for (int i = 0; i < traffic->lineCount(); ++i) {
      // The fault mark, ms, direction, bytes, words.
      std::vector<std::string> cells = Split(traffic->LineText(i), '\t');
      cells.resize(std::max<std::size_t>(cells.size(), 5));
      lines.push_back({cells[0], cells[2], cells[3], cells[4]});
    }
    return lines;
  }
  std::string TrafficStatus() override {
    return dialog_.trafficWindow() ? dialog_.trafficWindow()->statusText() : "";
  }
  // The demo's network camera keeps no count of its own; on the loopback it
  // gets every datagram the link sent, and the link's log holds each one.
  std::size_t MessagesTheCameraGot() override {
    const pelmar::link::ExchangeLog& log = dialog_.panel().link().log();
    std::size_t sent = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      // What a network port sends on its own at "Open" is none of the panel's.
      if (log.at(i).direction == pelmar::link::Direction::Sent &&
          log.at(i).kind != pelmar::link::MessageKind::Control) {
        ++sent;
      }
    }
    return sent;
  }
  bool PortOpen() override { return dialog_.panel().link().port().IsOpen(); }
  std::vector<pelmar::testing::ShownQuestion> Questions() override { return questions_; }
  std::optional<bool> MenuChecked(ActionId item) override {
    const UINT state =
        GetMenuState(GetSystemMenu(window_, FALSE),
                     static_cast<UINT>(pelmar::panel::Action(item).command), MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return std::nullopt;
    return (state & MF_CHECKED) != 0;
  }
  std::vector<pelmar::testing::Message> ChainGot() override {
    return chain_ ? chain_->Received() : std::vector<pelmar::testing::Message>{};
  }
  // The chooser runs its own modal loop inside the step that brings it up:
  // a thread beside it reads it and cancels it.
  void CancelSaveChooser(const std::string& title) override {
    // Where the program started: a chooser may move the current folder.
    wchar_t here[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, here);
    startedIn_ = here;
    chooserWatch_ = std::thread([this, title = pelmar::system::WideFromUtf8(title)] {
      for (int attempt = 0; attempt < 200; ++attempt) {
        if (const HWND chooser = FindWindowW(L"#32770", title.c_str())) {
          chooser_.found = true;
          chooser_.title = pelmar::system::Utf8FromWide(title);
          wchar_t text[MAX_PATH] = {};
          SendMessageW(chooser, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
          chooser_.folder = pelmar::system::Utf8FromWide(text);
          wchar_t spec[MAX_PATH] = {};
          SendMessageW(chooser, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(spec));
          chooser_.name = pelmar::system::Utf8FromWide(spec);
          PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  void SaveTraffic() override {
    if (dialog_.trafficWindow())
      ClickButton(dialog_.trafficWindow()->window(), L"&Save as Text...");
  }
  pelmar::testing::ShownChooser SaveChooser() override {
    EndChooserWatch();
    return chooser_;
  }
  // The Documents folder, told apart as the system tells folder names: in
  // any case.
  bool IsOperatorsFolder(const std::string& folder) override {
    const std::wstring documents = DocumentsFolder();
    // Were the test started there, a chooser that starts where the program
    // started would pass unseen: such a run proves nothing, and fails.
    if (documents.empty() || SameFolder(startedIn_, documents)) return false;
    return SameFolder(pelmar::system::WideFromUtf8(folder), documents);
  }
  std::string ChooseReportFile() override {
    report_ = std::make_unique<TempPath>("report.txt");
    std::ofstream(report_->path(), std::ios::binary) << "old report\r\n";
    const std::string path = report_->path();
    dialog_.SetReportChooser([path] { return path; });
    return path;
  }
  // In a folder that does not exist; what the system says of it is its own.
  pelmar::testing::UnwritableFile ChooseUnwritableReportFile() override {
    const std::string path =
        (report_ ? report_->path() : std::string("pelmar")) + "-missing-folder\\report.txt";
    dialog_.SetReportChooser([path] { return path; });
    return {path, ""};
  }
  std::string ReportText() override { return report_ ? FileText(report_->path()) : ""; }
  std::string LineEnd() override { return "\r\n"; }
  std::string SystemName() override { return "Windows"; }
  // The demo's camera, on the loopback.
  bool CameraOnTheNetwork() override { return true; }
  // The stage's camera on a COM port, when it names one.
  bool HasSerialCamera() override { return std::getenv("PELMAR_COM_WINDOW") != nullptr; }
  void OpenSerialCameraAndLoad() override {
    const char* com = std::getenv("PELMAR_COM_WINDOW");
    file_ = std::make_unique<TempCommandFile>("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    dialog_.OpenPortAndLoad(com ? com : "", file_->path());
  }
  void ShareOnAnyFreePort() override {
    pelmar::share::ShareSettings settings;
    settings.udpPort = 0;
    dialog_.share().SetSettings(settings);
  }
  std::optional<std::pair<std::string, bool>> MenuText(ActionId item) override {
    const HMENU menu = GetSystemMenu(window_, FALSE);
    const auto command = static_cast<UINT>(pelmar::panel::Action(item).command);
    const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return std::nullopt;
    char text[256] = {};
    GetMenuStringA(menu, command, text, sizeof text, MF_BYCOMMAND);
    return std::make_pair(std::string(text), (state & (MF_GRAYED | MF_DISABLED)) == 0);
  }
  std::vector<std::string> SharePlaces() override {
    return dialog_.share().server() ? dialog_.share().server()->ListeningTexts()
                                    : std::vector<std::string>{};
  }
  // The operator's real Documents folder may hold anything.
  std::optional<std::vector<std::string>> FilesInOperatorsFolder() override { return std::nullopt; }
  // The progress window's texts go by unseen: it runs inside the search.
  std::optional<std::vector<std::string>> SearchSteps() override { return std::nullopt; }
  bool SearchProgressUp() override {
    return !IsWindowEnabled(window_) || FindWindowW(nullptr, L"Find Camera") != nullptr;
  }

  pelmar::testing::ShownControl Show(const pelmar::layout::ControlTemplate& control) override {
    pelmar::testing::ShownControl shown;
    const HWND item = control.id != 0 ? GetDlgItem(window_, control.id) : ByCaption(control);
    if (!item) return shown;
    shown.found = true;
    shown.kindMatches = CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, ClassOf(item).c_str(), -1,
                                       ExpectedClass(control.kind), -1) == CSTR_EQUAL;
    shown.caption = control.id != 0 ? ::Text(window_, control.id) : WindowText(item);
    shown.visible = IsWindowVisible(item) != FALSE;
    RECT placed{};
    GetWindowRect(item, &placed);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&placed), 2);
    shown.x = placed.left;
    shown.y = placed.top;
    shown.width = placed.right - placed.left;
    shown.height = placed.bottom - placed.top;
    return shown;
  }
  pelmar::testing::PixelRect Expected(const pelmar::layout::ControlTemplate& control) override {
    // The dialog manager maps a template's place and its size each on its own.
    RECT place{control.x, control.y, control.width, control.height};
    MapDialogRect(window_, &place);
    pelmar::testing::PixelRect expected{place.left, place.top, place.right, place.bottom};
    // A text the dialog font draws wider than its box grows to fit, about its
    // centre when centred, rather than wrap onto a line the box cannot show.
    using K = pelmar::layout::ControlKind;
    if (control.kind == K::StaticText || control.kind == K::CentredText) {
      const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
      const HDC context = GetDC(window_);
      const HGDIOBJ old = SelectObject(context, font);
      const std::wstring text = pelmar::system::WideFromUtf8(control.caption);
      SIZE needed{};
      GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &needed);
      SelectObject(context, old);
      ReleaseDC(window_, context);
      if (needed.cx > expected.width) {
        if (control.kind == K::CentredText) expected.x -= (needed.cx - expected.width + 1) / 2;
        expected.width = needed.cx;
      }
    }
    return expected;
  }

 private:
  // The chooser leaves the current folder where it was, as the next
  // scenario of this process starts: there.
  void EndChooserWatch() {
    if (!chooserWatch_.joinable()) return;
    chooserWatch_.join();
    SetCurrentDirectoryW(startedIn_.c_str());
  }
  static std::wstring DocumentsFolder() {
    wchar_t* known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known) != S_OK) return {};
    const std::wstring documents = known;
    CoTaskMemFree(known);
    return documents;
  }
  static bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
  }
  static std::string WindowText(HWND item) {
    char text[512] = {};
    GetWindowTextA(item, text, sizeof text);
    return text;
  }
  // A control without an id, found by its caption among the window's own.
  HWND ByCaption(const pelmar::layout::ControlTemplate& control) const {
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) == 0 || GetDlgCtrlID(child) == -1 || GetDlgCtrlID(child) == 0xFFFF) {
        if (WindowText(child) == control.caption) return child;
      }
    }
    return nullptr;
  }

  WindowRun& run_;
  CPelmarDlg& dialog_;
  HWND window_;
  std::unique_ptr<pelmar::sim::Demo> demo_;
  std::unique_ptr<BridgedUdpCamera> chain_;
  std::unique_ptr<TempCommandFile> file_;
  std::vector<pelmar::testing::ShownQuestion> questions_;
  bool answerYes_ = false;
  std::thread chooserWatch_;
  std::wstring startedIn_;
  std::unique_ptr<TempPath> report_;
  pelmar::testing::ShownChooser chooser_;
};

class Win32WindowScenario : public ::testing::TestWithParam<std::size_t> {};

// Each scenario both windows run, driven through this one's driver.
TEST_P(Win32WindowScenario, RunsAsTheTableSays) {
  const pelmar::testing::WindowScenario& scenario = pelmar::testing::WindowScenarios()[GetParam()];
  if (pelmar::testing::NeedsSerialCamera(scenario) && !std::getenv("PELMAR_COM_WINDOW")) {
    GTEST_SKIP() << "no camera on a COM port: PELMAR_COM_WINDOW names none";
  }
  WindowRun run;
  std::vector<std::string> faults;
  bool endedInTheSteps = false;
  const INT_PTR result = run.Run([&](CPelmarDlg& dialog) {
    Win32WindowDriver driver(run, dialog);
    faults = pelmar::testing::RunScenario(scenario, driver);
    endedInTheSteps = dialog.ending();
  });
  const pelmar::testing::RunEnd seen = !endedInTheSteps ? pelmar::testing::RunEnd::Open
                                       : result == IDOK ? pelmar::testing::RunEnd::Ok
                                                        : pelmar::testing::RunEnd::Cancel;
  for (std::string& fault : pelmar::testing::CheckEnd(scenario, seen)) {
    faults.push_back(std::move(fault));
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Table, Win32WindowScenario,
                         ::testing::Range(std::size_t{0},
                                          pelmar::testing::WindowScenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return pelmar::testing::ScenarioTestName(
                               pelmar::testing::WindowScenarios()[info.param]);
                         });

}  // namespace
