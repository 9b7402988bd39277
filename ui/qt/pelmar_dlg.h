#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/panel_actions.h"
#include "panel/panel_view.h"
#include "panel/port_box_entries.h"
#include "panel/share_camera.h"
#include "panel/station.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/event_host.h"

class QComboBox;
class QLineEdit;

namespace pelmar::qt {

class CPortBox;
class TrafficWindow;

// The main window: every control of the panel, laid out in dialog units. It
// owns the panel logic and is its view; it holds no protocol state itself.
class CPelmarDlg : public QDialog,
                   public panel::PanelView,
                   public panel::ActionWindow,
                   private panel::HostClient {
 public:
  using FileChooser = std::function<std::optional<std::string>(std::span<const panel::FileFilter>)>;
  static constexpr int kAboutCommand = panel::CommandOf(panel::ActionId::About);

  explicit CPelmarDlg(QWidget* parent = nullptr);
  ~CPelmarDlg() override;

  // Everything the window does once before it is first shown.
  bool PreparePanel();
  // Attaches the controls that the window reads and writes by object.
  void BindControls();
  // A system menu command of the panel's actions (About, 16, among them);
  // others are the platform's.
  void OnSystemMenu(int command, int parameter);
  QIcon GetDragIcon() const { return appIcon_; }
  // Shows the traffic window, created on first use; it stays while hidden.
  void ShowTraffic() override;
  TrafficWindow* trafficWindow() const { return traffic_; }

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

  // Find Camera: searches the port box's port under a progress box that can
  // cancel it, then shows what was found.
  void FindCamera() override;
  // Save Camera Report: asks where, then writes the camera report there
  // whole, or says why it could not (the old file stays as it was). True
  // once written.
  bool SaveCameraReport() override;
  void ShowAbout() override;
  void RunOperatorAction(bool busy, const std::function<void()>& call) override;
  // Asks where to save the report; an empty text cancels. Tests answer it.
  using SaveChooser = std::function<QString()>;
  void SetReportChooser(SaveChooser chooser) { chooseReportPath_ = std::move(chooser); }

  // Opens what the port-box text names and loads a command file, as though
  // typed and chosen (the demo's start).
  void OpenPortAndLoad(const std::string& portText, const std::string& commandFile);
  // Lists a port-box text beside the serial ports without choosing it (the
  // demo's network camera).
  void OfferPort(const std::string& portText);
  // Replaces the file chooser, for automation.
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // Where the port list learns which ports are present from now on; tests
  // give ports of their own.
  void SetPortLister(panel::PortLister lister) { lister_ = std::move(lister); }

  // The folders whose changes may mean a lost port's device is back: /dev
  // and the by-id links by default; tests give folders of their own.
  void SetDeviceFolders(const QStringList& folders);

  QWidget* Control(int id) const;
  panel::Panel& panel() { return panel_; }
  panel::Station& station() override { return station_; }
  const DialogUnits& dialogUnits() const { return units_; }
  // "Share Camera on the Network" and what drives its server.
  panel::ShareCamera& share() override { return share_; }
  // What wakes the window's panel and its features.
  const EventHost& host() const { return host_; }
  const std::vector<panel::PortBoxEntry>& portEntries() const { return portEntries_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void RouteEvents();
  void FillPortList();
  void RefreshPortList();
  std::vector<panel::PortBoxEntry> ListPorts() const;
  void ShowPortBox(panel::PortBoxView view);
  // The box's own tooltip follows the number in it.
  void ShowPortToolTip(const QString& text);
  // The list drops down wide enough for its longest entry, however narrow
  // the box is.
  void WidenPortList();
  void OnPaintWindow(QPaintEvent* event);
  // HostClient: a watched folder changed, and the lost port's device may
  // be back.
  void OnDevicesChanged() override;
  void RefreshTraffic();
  // Runs a handler inside the action boundary; with `busy`, under the wait
  // cursor, since an exchange blocks the window for its fixed wait.
  template <typename Action>
  void Run(bool busy, Action&& action);

  QIcon appIcon_;
  DialogUnits units_;
  std::map<int, QWidget*> controls_;
  CPortBox* portBox_ = nullptr;
  QComboBox* speedBox_ = nullptr;
  QLineEdit* fileNameBox_ = nullptr;
  QComboBox* addressBox_ = nullptr;
  std::vector<panel::PortBoxEntry> portEntries_;
  // Entries beside the probed ports, such as the demo's network camera.
  std::vector<std::string> offeredPorts_;
  panel::PortLister lister_ = [] { return transport::DescribePresentPorts(); };
  FileChooser chooser_;
  SaveChooser chooseReportPath_;
  int busyDepth_ = 0;
  TrafficWindow* traffic_ = nullptr;
  panel::Station station_;
  panel::Panel& panel_ = station_.panel;
  // The traffic view shows what a client's step recorded.
  EventHost host_{[this] { RefreshTraffic(); }};
  panel::ShareCamera share_{station_, host_};
};

}  // namespace pelmar::qt
