#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/panel_actions.h"
#include "panel/panel_view.h"
#include "panel/port_box_entries.h"
#include "panel/share_camera.h"
#include "panel/station.h"
#include "ui/win32/event_host.h"

namespace pelmar::win32 {

class TrafficWindow;

// The main window: template 102 built from the shared layout table, run as a
// modal dialog. It owns the panel logic and is its view; it holds no protocol
// state itself.
class CPelmarDlg : public panel::PanelView, public panel::ActionWindow, private panel::HostClient {
 public:
  using FileChooser = std::function<std::optional<std::string>(std::span<const panel::FileFilter>)>;
  // What a test does once the window exists; it ends the run itself.
  using Automation = std::function<void(CPelmarDlg&)>;
  // The system menu's commands of the panel's actions.
  static constexpr int kAboutCommand = panel::CommandOf(panel::ActionId::About);
  static constexpr int kTrafficCommand = panel::CommandOf(panel::ActionId::Traffic);
  static constexpr int kSetAddressesCommand = panel::CommandOf(panel::ActionId::SetAddresses);
  static constexpr int kClearInterfacesCommand = panel::CommandOf(panel::ActionId::ClearInterfaces);
  static constexpr int kFastRepliesCommand = panel::CommandOf(panel::ActionId::FastReplies);
  static constexpr int kFindCameraCommand = panel::CommandOf(panel::ActionId::FindCamera);
  static constexpr int kCameraReportCommand = panel::CommandOf(panel::ActionId::CameraReport);
  static constexpr int kShareCameraCommand = panel::CommandOf(panel::ActionId::ShareCamera);
  // The grey item beneath it that says where the camera is shared.
  static constexpr int kSharingOnCommand = panel::CommandOf(panel::ActionId::SharingOn);

  CPelmarDlg();
  ~CPelmarDlg() override;
  CPelmarDlg(const CPelmarDlg&) = delete;
  CPelmarDlg& operator=(const CPelmarDlg&) = delete;

  // Runs the window modally until "OK", "Cancel", Escape or the close box
  // ends it: IDOK, IDCANCEL, or -1 when the window could not be made.
  INT_PTR DoModal();

  // Everything the window does once before it is first shown.
  bool PreparePanel();
  void OnSystemMenu(WPARAM command, LPARAM parameter);
  void AppendPanelCommands(HMENU menu);
  // Whether the click was the panel's: one on the title bar is the system's.
  bool OnContextMenu(LPARAM where);
  void OnPaintWindow();
  HICON GetDragIcon() const { return appIcon_; }

  // PanelView
  void SetControlText(int id, std::string_view text) override;
  std::string GetControlText(int id) override;
  void SetTrackbarRange(int id, int minimum, int maximum) override;
  void SetTrackbarPosition(int id, int position) override;
  void EnableControl(int id, bool enabled) override;
  bool IsChecked(int id) override;
  void ShowMessage(std::string_view text, model::Caption caption, model::MessageIcon icon) override;
  std::optional<std::string> ChooseExistingFile(
      std::span<const panel::FileFilter> filters) override;
  bool AskYesNo(std::string_view text) override;
  bool ShowMessageOffering(std::string_view text, model::Caption caption, model::MessageIcon icon,
                           std::string_view offer) override;

  // Find Camera: searches the port box's port under a progress window that
  // can cancel it, then shows what was found.
  void FindCamera() override;
  // Save Camera Report: asks where, then writes the camera report there
  // whole, or says why it could not (the old file stays as it was). True
  // once written.
  bool SaveCameraReport() override;
  void ShowAbout() override;
  void RunOperatorAction(bool busy, const std::function<void()>& call) override;
  // Asks where to save the report; an empty text cancels. Tests answer it.
  using SaveChooser = std::function<std::string()>;
  void SetReportChooser(SaveChooser chooser) { chooseReportPath_ = std::move(chooser); }

  // Lists a port-box text beside the serial ports without choosing it (the
  // demo's network camera).
  void OfferPort(const std::string& portText);
  // Opens what the port-box text names and loads a command file, as though
  // typed and chosen (the demo's start).
  void OpenPortAndLoad(const std::string& portText, const std::string& commandFile);
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // Where the port list learns which ports are present; tests replace the
  // system's probe of COM1..COM255.
  void SetPortLister(panel::PortLister lister) { lister_ = std::move(lister); }
  // Runs `automation` once the window is shown, instead of waiting for the
  // operator (self-tests, screenshots, start-up timing).
  void SetAutomation(Automation automation) { automation_ = std::move(automation); }
  // Every message box the window would have shown goes here instead when set.
  using MessageSpy =
      std::function<void(std::string_view text, std::string_view caption, model::MessageIcon icon)>;
  void SetMessageSpy(MessageSpy spy) { messageSpy_ = std::move(spy); }
  // Every Yes/No question goes here instead when set; its answer is taken.
  using QuestionSpy = std::function<bool(std::string_view text)>;
  void SetQuestionSpy(QuestionSpy spy) { questionSpy_ = std::move(spy); }
  // With the message spy set, a box's second button is offered here
  // instead, the box itself going to the message spy; true takes it.
  using OfferSpy = std::function<bool(std::string_view offer)>;
  void SetOfferSpy(OfferSpy spy) { offerSpy_ = std::move(spy); }

  HWND window() const { return window_; }
  panel::Panel& panel() { return panel_; }
  panel::Station& station() override { return station_; }
  // "Share Camera on the Network": the item's state and the server; and
  // what wakes the window's panel and its features.
  panel::ShareCamera& share() override { return share_; }
  const EventHost& host() const { return host_; }
  // A key held down or let go, as the window's key filter saw it.
  void NoteHeldInput(const panel::HeldInput& input) { host_.NoteHeldInput(input); }
  const std::vector<panel::PortBoxEntry>& portEntries() const { return portEntries_; }
  // The tooltip over the port box's dropped list: one tool an entry that
  // has a description, over that entry's line.
  HWND portTips() const { return portTips_; }
  void ShowTraffic() override;
  TrafficWindow* trafficWindow() const { return traffic_.get(); }
  // Ends the modal run as the close box would.
  void End(INT_PTR result);
  // Whether the run has been told to end; the window goes when its loop ends.
  bool ending() const { return ending_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnCommand(int id, int notification);
  void FillPortList();
  // The system menu's check marks, and the items whose text follows the
  // panel's state, as they now stand.
  void ShowShareCheck();
  // HostClient: a device arrived, and the lost port's adapter may be back.
  void OnDevicesChanged() override;
  // After the host told a client of what came.
  void AfterHostDelivery();
  // A system message box over the panel, the arrow cursor while it waits;
  // gives the button pressed.
  int BoxOverPanel(std::string_view text, std::string_view title, UINT type);
  void RefreshPortList();
  std::vector<panel::PortBoxEntry> ListPorts() const;
  void ShowPortBox(panel::PortBoxView view);
  // The port list's tooltip tool for the entry at `index`.
  TTTOOLINFOW PortTool(std::size_t index) const;
  // Takes the entries' tools out of the tooltip and puts the new ones in.
  void ReplacePortTips(std::vector<panel::PortBoxEntry> entries);
  // Widens the dropped list to the widest of `texts`.
  static void FitDroppedWidth(HWND portBox, const std::vector<std::wstring>& texts);
  void MakePortTips();
  // Lays each entry's tool over its line as the list now stands scrolled.
  void PlacePortTips();
  static LRESULT CALLBACK PortListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR dialog);
  // Runs a handler inside the action boundary; with `busy`, under the wait
  // cursor, since an exchange blocks the window for its fixed wait.
  template <typename Action>
  void Run(bool busy, Action&& action);

  HWND window_ = nullptr;
  bool ending_ = false;
  HICON appIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HACCEL accelerators_ = nullptr;
  // The bytes the panel last wrote into each control: what the control
  // shows cannot tell whether they were UTF-8 or Latin-1.
  std::map<int, std::string> writtenBytes_;
  std::vector<panel::PortBoxEntry> portEntries_;
  HWND portList_ = nullptr;
  HWND portTips_ = nullptr;
  // The list's first line shown when the tools were last laid.
  LRESULT portListTop_ = -1;
  // Entries beside the probed ports, such as the demo's network camera.
  std::vector<std::string> offeredPorts_;
  panel::PortLister lister_ = [] { return transport::DescribePresentPorts(); };
  FileChooser chooser_;
  SaveChooser chooseReportPath_;
  Automation automation_;
  MessageSpy messageSpy_;
  QuestionSpy questionSpy_;
  OfferSpy offerSpy_;
  // What the system menu's items whose text follows the panel's state say,
  // by command; empty: none.
  std::map<int, std::string> stateTextsShown_;
  std::unique_ptr<TrafficWindow> traffic_;
  panel::Station station_;
  panel::Panel& panel_ = station_.panel;
  EventHost host_{[this] { AfterHostDelivery(); }};
  // After the panel, whose line it serves, so that it goes first.
  panel::ShareCamera share_;
};

}  // namespace pelmar::win32
