/*
 * Builds the main window from the dialog template and ties its widgets to the panel logic held in
 * station_. A click or slider move arrives through a connection made in RouteEvents and goes
 * through Run, which calls the panel inside the action boundary; the panel answers through the
 * PanelView methods, which find their widget by control id. CreateControls must run before
 * anything looks a control up. Message boxes can open while an action is still running, so
 * busyDepth_ tells them whether a wait cursor is showing.
 */
#include "ui/qt/pelmar_dlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <algorithm>

#include "panel/action_boundary.h"
#include "panel/camera_report.h"
#include "panel/control_ids.h"
#include "transport/port_description.h"
#include "ui/layout/dialog_template.h"
#include "ui/layout/version.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/control_factory.h"
#include "ui/qt/minimised_icon.h"
#include "ui/qt/panel_text.h"
#include "ui/qt/port_box.h"
#include "ui/qt/save_chooser.h"
#include "ui/qt/trackbar.h"
#include "ui/qt/traffic_window.h"

namespace pelmar::qt {
namespace {

// The trackbar notification code of each slider action; only the release of
// a dragged thumb (code 4) is acted on.
int NotificationCode(int action) {
  // Code 4 has no case, since the release comes through SetThumbReleased instead. A thumb still
  // being dragged gives 5, and an action not listed gives 8.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return 0;
    case QAbstractSlider::SliderSingleStepAdd:
      return 1;
    case QAbstractSlider::SliderPageStepSub:
      return 2;
    case QAbstractSlider::SliderPageStepAdd:
      return 3;
    case QAbstractSlider::SliderMove:
      return 5;
    case QAbstractSlider::SliderToMinimum:
      return 6;
    case QAbstractSlider::SliderToMaximum:
      return 7;
    default:
      return 8;
  }
}

// The bytes the panel last wrote into a control. Reading the control back
// gives them unchanged as long as it still shows them: the shown text alone
// cannot tell whether they were UTF-8 or Latin-1, or had a cut tail.
constexpr char kWrittenBytes[] = "pelmarWrittenBytes";

// Lifts the wait cursor while a modal box waits for the operator.
class CursorPause {
 public:
  // Qt keeps override cursors on a stack: the arrow goes on top of the wait cursor, and taking it
  // off brings the wait cursor back.
  explicit CursorPause(int busyDepth) : active_(busyDepth > 0) {
    if (active_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~CursorPause() {
    if (active_) QGuiApplication::restoreOverrideCursor();
  }

 private:
  // Settled once at construction, so the destructor takes a cursor off exactly when the
  // constructor put one on.
  bool active_;
};

}  // namespace

// The order of the calls matters: RouteEvents connects widgets that CreateControls made, and
// PreparePanel fills them and starts the station. Device changes are listened for last, once the
// station they act on has started.
CPelmarDlg::CPelmarDlg(QWidget* parent)
    : QDialog(parent),
      units_(PrepareDialogFrame(*this, layout::MainDialogTemplate())),
      station_(*this) {
  appIcon_.addFile(QStringLiteral(":/pelmar/icon134-32.png"), QSize(32, 32));
  appIcon_.addFile(QStringLiteral(":/pelmar/icon134-16.png"), QSize(16, 16));
  setObjectName(QStringLiteral("pelmarDialog"));
  CreateControls();
  RouteEvents();
  PreparePanel();
  // The system's notice of devices coming and going, without polling.
  host_.HearDeviceChanges(*this, true);
}

CPelmarDlg::~CPelmarDlg() {
  // Undoes the registration made in the constructor while all the window's members still exist.
  host_.Forget(*this);
}

void CPelmarDlg::CreateControls() {
  int index = 0;
  // The index counts every template entry, those with id 0 too. Such an entry gets a widget but no
  // place in the map, so Control cannot find it.
  for (const layout::ControlTemplate& control : layout::MainDialogTemplate().controls) {
    QWidget* widget = CreateControl(control, index++, this, units_);
    if (control.id) controls_[control.id] = widget;
  }
}

// Gives null for an id without a widget. The PanelView methods allow for that; BindControls,
// PreparePanel and RouteEvents do not check, so the template must contain the ids they use.
QWidget* CPelmarDlg::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// The casts are unchecked and rely on the factory having made these classes for these ids.
// CPortBox has no Q_OBJECT, so qobject_cast could not pick it out.
void CPelmarDlg::BindControls() {
  portBox_ = static_cast<CPortBox*>(Control(panel::kPortBox));
  speedBox_ = static_cast<QComboBox*>(Control(panel::kSpeedBox));
  fileNameBox_ = static_cast<QLineEdit*>(Control(panel::kFileNameBox));
  addressBox_ = static_cast<QComboBox*>(Control(panel::kAddressBox));
}

// Binds first, because the rest works through the bound pointers, and starts the station last,
// when the boxes already hold their lists and first values. The result is always true.
bool CPelmarDlg::PreparePanel() {
  BindControls();
  speedBox_->addItems({"1200", "2400", "4800", "9600", "14400", "19200", "38400", "115200"});
  addressBox_->addItems({"1", "2", "3", "4", "5", "6", "7"});

  // Linux window managers own the system menu, so what lives there on
  // Windows (About) lives in the window's context menu and on a key.
  for (const panel::PanelAction& action : panel::PanelActions()) {
    // An action may have up to two keys; an empty one makes no shortcut. The connection keeps a
    // reference to the action, so the table behind PanelActions must last as long as the window.
    for (std::string_view key : {action.shortcut, action.shortcutWithoutSystemMenu}) {
      if (key.empty()) continue;
      auto* shortcut = new QShortcut(QKeySequence(QString::fromUtf8(key.data(), key.size())), this);
      connect(shortcut, &QShortcut::activated, this,
              [this, &action] { panel::Activate(action, *this); });
    }
  }
  setWindowIcon(appIcon_);

  speedBox_->setCurrentIndex(-1);  // the text only; no entry is selected
  // Has to follow the index change, which clears the edit text.
  speedBox_->setEditText(QStringLiteral("9600"));
  FillPortList();
  portBox_->SetListRefresher([this] { RefreshPortList(); });
  // The fill above ran before this connection existed; ShowPortBox sets the tooltip itself at its
  // end.
  connect(portBox_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { ShowPortToolTip(text); });
  addressBox_->setCurrentIndex(0);
  static_cast<QCheckBox*>(Control(panel::kReplySupportBox))->setChecked(false);
  Run(false, [&] { station_.StartUp(); });
  return true;
}

void CPelmarDlg::FillPortList() {
  ShowPortBox(panel::FirstPortBox(ListPorts()));
}

// The entry at the index and the text in the edit field can differ, so both are passed on: with
// entry 3 selected and 10 typed over it, chosen is 3 and the text is 10. Both are read before
// ShowPortBox clears the box.
void CPelmarDlg::RefreshPortList() {
  const int index = portBox_->currentIndex();
  std::optional<std::string> chosen;
  if (index >= 0) chosen = portBox_->itemText(index).toStdString();
  ShowPortBox(panel::RefreshedPortBox(ListPorts(), portBox_->currentText().toStdString(), chosen));
}

std::vector<panel::PortBoxEntry> CPelmarDlg::ListPorts() const {
  return panel::PortBoxEntries(lister_(), offeredPorts_);
}

// The entries are replaced first, because clearing and filling the box can emit
// currentTextChanged, and ShowPortToolTip then searches portEntries_. The edit text is set after
// the index, which would overwrite it. The last call sets the tooltip even when the text did not
// change and no signal came.
void CPelmarDlg::ShowPortBox(panel::PortBoxView view) {
  portEntries_ = std::move(view.entries);
  portBox_->clear();
  for (const panel::PortBoxEntry& entry : portEntries_) {
    portBox_->addItem(QString::fromStdString(entry.text));
    if (!entry.toolTip.empty()) {
      portBox_->setItemData(portBox_->count() - 1, QString::fromLocal8Bit(entry.toolTip.c_str()),
                            Qt::ToolTipRole);
    }
  }
  portBox_->setCurrentIndex(view.selected);
  portBox_->setEditText(QString::fromStdString(view.text));
  WidenPortList();
  ShowPortToolTip(portBox_->currentText());
}

// Text that matches no entry, such as a half-typed number, leaves the tip empty and so removes the
// old one. Blanks around the text are ignored.
void CPelmarDlg::ShowPortToolTip(const QString& text) {
  const std::string shown = text.trimmed().toStdString();
  QString tip;
  for (const panel::PortBoxEntry& entry : portEntries_) {
    if (entry.text == shown) tip = QString::fromLocal8Bit(entry.toolTip.c_str());
  }
  portBox_->setToolTip(tip);
}

void CPelmarDlg::WidenPortList() {
  const QFontMetrics metrics(portBox_->view()->font());
  int widest = 0;
  for (int i = 0; i < portBox_->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(portBox_->itemText(i)));
  }
  // Room for the scroll bar and the item's own margins beside the text.
  const int extra = portBox_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                    4 * portBox_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                    2 * metrics.averageCharWidth();
  // With a scroll bar of 16, a frame of 1 and an average character of 7, extra is 16 + 4 + 14 =
  // 34, so a longest entry of 200 gives a list at least 234 pixels wide. The box keeps its own
  // width.
  portBox_->view()->setMinimumWidth(widest + extra);
}

// The busy state is a depth and not a flag, so that an action run inside another, for instance
// from events processed during a search, does not end the outer one's busy state. Callers pass
// lambdas that refer to their own locals, so the action must be finished when this returns.
template <typename Action>
void CPelmarDlg::Run(bool busy, Action&& action) {
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  }
  panel::RunPanelAction(station_, std::forward<Action>(action));
  if (busy) {
    --busyDepth_;
    QGuiApplication::restoreOverrideCursor();
  }
  // Whatever the action did to the port, sharing follows the line.
  share_.FollowLine();
  // Exchanges block the window while they run, so the traffic view catches
  // up once the action is over.
  if (traffic_) traffic_->Refresh();
}

void CPelmarDlg::RefreshTraffic() {
  if (traffic_) traffic_->Refresh();
}

void CPelmarDlg::SetDeviceFolders(const QStringList& folders) {
  host_.SetDeviceFolders(folders);
}

// A change in a watched folder may concern some other device, so nothing happens unless the
// station is missing its own.
void CPelmarDlg::OnDevicesChanged() {
  if (!station_.lostPort.deviceGone()) return;
  Run(false, [&] { station_.lostPort.ReopenLostPort(); });
}

void CPelmarDlg::ShowTraffic() {
  if (!traffic_) traffic_ = new TrafficWindow(panel_.link().log(), this);
  traffic_->Refresh();
  traffic_->show();
  // For a view already open behind other windows show does nothing; these two calls bring it to
  // the front.
  traffic_->raise();
  traffic_->activateWindow();
}

void CPelmarDlg::RouteEvents() {
  // Connects a button to a Panel member function. The pointer and the busy flag are copied into
  // the connection, as they are used long after RouteEvents has returned.
  auto onClick = [this](int id, bool busy, auto handler) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
            [this, busy, handler] { Run(busy, [&] { (station_.panel.*handler)(); }); });
  };
  onClick(panel::kOpenButton, true, &panel::Panel::OnOpen);
  onClick(panel::kBrowseButton, false, &panel::Panel::OnBrowseCommandFile);
  onClick(panel::kHelpButton, false, &panel::Panel::OnHelpButton);
  onClick(panel::kConnectButton, true, &panel::Panel::OnConnect);
  onClick(panel::kReplySupportBox, false, &panel::Panel::OnReplySupport);
  for (std::size_t i = 0; i < panel::kCommandButtons.size(); ++i) {
    // Commands count from 1 and the array from 0, so the first button gives k = 1.
    const int k = static_cast<int>(i) + 1;
    connect(static_cast<QAbstractButton*>(Control(panel::kCommandButtons[i])),
            &QAbstractButton::clicked, this,
            [this, k] { Run(true, [&] { panel_.OnCommandButton(k); }); });
  }
  // These two end the dialog directly and do not go through Run.
  connect(static_cast<QAbstractButton*>(Control(panel::kOkButton)), &QAbstractButton::clicked, this,
          &QDialog::accept);
  connect(static_cast<QAbstractButton*>(Control(panel::kCancelButton)), &QAbstractButton::clicked,
          this, &QDialog::reject);

  for (const panel::SliderRowControls& row : panel::kSliderRows) {
    auto* slider = static_cast<CTrackbar*>(Control(row.trackbar));
    const int id = row.trackbar;
    slider->SetThumbReleased([this, id](int position) {
      Run(true, [&] { panel_.OnTrackbarScroll(panel::kThumbPosition, position, id); });
    });
    // Qt emits this signal after moving sliderPosition but before value follows. With the slider
    // at 10, a single step of 1 up gives sliderPosition 11 while value is still 10, so the
    // position is what the panel must be given.
    connect(slider, &QSlider::actionTriggered, this, [this, slider, id](int action) {
      // Without this return, no action at all would be reported as code 8.
      if (action == QAbstractSlider::SliderNoAction) return;
      Run(false,
          [&] { panel_.OnTrackbarScroll(NotificationCode(action), slider->sliderPosition(), id); });
    });
  }
}

void CPelmarDlg::OnSystemMenu(int command, int /*parameter*/) {
  if (const panel::PanelAction* action = panel::ActionByCommand(command)) {
    panel::Activate(*action, *this);
  }
}

void CPelmarDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

// Lets an action that knows the window only as an ActionWindow use the same Run as the buttons.
void CPelmarDlg::RunOperatorAction(bool busy, const std::function<void()>& call) {
  Run(busy, call);
}

// The menu is built anew at each opening, so what is shown, enabled and checked fits the present
// state. It lives on the stack, which is enough because exec returns only after the menu has
// closed.
void CPelmarDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("systemMenu"));
  // The items of the Windows system menu, which the window manager owns
  // here; drawn without its separators.
  for (const panel::PanelAction& action : panel::PanelActions()) {
    if (!panel::Shown(action, *this)) continue;
    QAction* item = menu.addAction(QString::fromStdString(panel::MenuText(action, *this)));
    item->setObjectName(QString::fromUtf8(action.name.data(), action.name.size()));
    item->setEnabled(panel::Enabled(action, *this));
    if (action.checked) {
      item->setCheckable(true);
      item->setChecked(panel::Checked(action, *this));
      // A checked item takes the state it was toggled to.
      connect(item, &QAction::triggered, this,
              [this, &action](bool on) { panel::ChooseChecked(action, *this, on); });
    } else if (panel::Activatable(action)) {
      // An action that is neither checkable nor activatable is listed without a connection, so
      // choosing it does nothing.
      connect(item, &QAction::triggered, this, [this, &action] { panel::Activate(action, *this); });
    }
  }
  menu.exec(event->globalPos());
}

void CPelmarDlg::keyPressEvent(QKeyEvent* event) {
  // Push buttons take Enter themselves; anywhere else Enter is the hidden
  // default "OK", which ends the panel.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  // A key held down sends repeated events; skipping them leaves the host one KeyDown for the whole
  // hold.
  if (!event->isAutoRepeat()) {
    host_.NoteHeldInput({panel::HeldInput::Kind::KeyDown, event->key(), 0});
  }
  // QDialog still needs the key, as it closes the window on Escape.
  QDialog::keyPressEvent(event);
}

void CPelmarDlg::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) {
    host_.NoteHeldInput({panel::HeldInput::Kind::KeyUp, event->key(), 0});
  }
  QDialog::keyReleaseEvent(event);
}

void CPelmarDlg::paintEvent(QPaintEvent* event) {
  OnPaintWindow(event);
}

void CPelmarDlg::OnPaintWindow(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // QDialog's own painting is skipped here, so the background has to be filled before the icon is
  // drawn.
  painter.fillRect(rect(), palette().window());
  const QSize icon(32, 32);
  painter.drawPixmap(MinimisedIconOrigin(rect().size(), icon), appIcon_.pixmap(icon));
}

void CPelmarDlg::SetControlText(int id, std::string_view text) {
  QWidget* widget = Control(id);
  if (!widget) return;
  // Stored whatever the widget's kind, as a copy, so the caller's text need not outlive the call.
  // GetControlText compares it with what is shown.
  widget->setProperty(kWrittenBytes, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(PanelTextToQString(text));
    // Makes a text longer than the box show its beginning rather than its end.
    edit->setCursorPosition(0);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(PanelTextToQString(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) {
      combo->setEditText(PanelTextToQString(text));
    } else {
      // Selects the entry with this text; when there is none, the selection stays as it was.
      combo->setCurrentText(PanelTextToQString(text));
    }
  }
}

// If the panel wrote the single byte 0xE9 and the control still shows it as é, that byte comes
// back, whatever a new conversion of é would give. Once the operator has changed the text the
// comparison fails and the shown text is converted. An unknown id reads as empty text.
std::string CPelmarDlg::GetControlText(int id) {
  QWidget* widget = Control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    text = edit->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    text = button->text();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    text = combo->currentText();
  }
  if (widget) {
    const QByteArray written = widget->property(kWrittenBytes).toByteArray();
    const std::string_view bytes(written.constData(), static_cast<std::size_t>(written.size()));
    // A control the panel never wrote to has no such property and gives a null array, so its text
    // is converted.
    if (!written.isNull() && PanelTextToQString(bytes) == text) return std::string(bytes);
  }
  return QStringToPanelText(text);
}

void CPelmarDlg::SetTrackbarRange(int id, int minimum, int maximum) {
  if (auto* slider = qobject_cast<QSlider*>(Control(id))) slider->setRange(minimum, maximum);
}

// The slider holds a position within its range, so the range must be set first: 50 given to a
// range of 0 to 10 is stored as 10, and a wider range set later does not bring 50 back. Setting it
// here does not emit actionTriggered, so the panel gets no scroll in return.
void CPelmarDlg::SetTrackbarPosition(int id, int position) {
  if (auto* slider = qobject_cast<QSlider*>(Control(id))) slider->setValue(position);
}

void CPelmarDlg::EnableControl(int id, bool enabled) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

// An unknown id, or a control that is no check box, counts as unchecked.
bool CPelmarDlg::IsChecked(int id) {
  auto* box = qobject_cast<QCheckBox*>(Control(id));
  return box && box->isChecked();
}

void CPelmarDlg::ShowMessage(std::string_view text, model::Caption caption,
                             model::MessageIcon icon) {
  ShowMessageOffering(text, caption, icon, {});
}

bool CPelmarDlg::ShowMessageOffering(std::string_view text, model::Caption caption,
                                     model::MessageIcon icon, std::string_view offer) {
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  if (icon == model::MessageIcon::Error) boxIcon = QMessageBox::Critical;
  if (icon == model::MessageIcon::Warning) boxIcon = QMessageBox::Warning;
  if (icon == model::MessageIcon::Information) boxIcon = QMessageBox::Information;
  const QString title =
      caption ? PanelTextToQString(*caption) : QCoreApplication::applicationName();
  QMessageBox box(boxIcon, title, PanelTextToQString(text), QMessageBox::Ok, this);
  // Otherwise Qt would guess the format, and a text that looks like HTML would lose its tags.
  box.setTextFormat(Qt::PlainText);
  // OK stays the default: Enter leaves everything as it was.
  QAbstractButton* offered = nullptr;
  if (!offer.empty()) {
    offered = box.addButton(PanelTextToQString(offer), QMessageBox::AcceptRole);
    offered->setObjectName(QStringLiteral("offer"));
    box.setDefaultButton(QMessageBox::Ok);
    // Both buttons have the accept role, so Qt could not find an escape button by itself. Escape
    // or closing the box now counts as OK and not as taking the offer.
    box.setEscapeButton(QMessageBox::Ok);
  }
  CursorPause pause(busyDepth_);
  box.exec();
  // Without an offer this is false, whichever way the box was closed.
  return offered && box.clickedButton() == offered;
}

bool CPelmarDlg::AskYesNo(std::string_view text) {
  // The traffic view shows what led to the question while it is asked.
  if (traffic_) traffic_->Refresh();
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                  PanelTextToQString(text), QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  // Enter answers Yes; Escape or closing the box answers No, as Qt takes the only button with the
  // No role as the escape button.
  box.setDefaultButton(QMessageBox::Yes);
  CursorPause pause(busyDepth_);
  return box.exec() == QMessageBox::Yes;
}

namespace {

// The search's steps in a progress box; between two steps the window's
// events run, so that Cancel is seen.
class ProgressBox final : public panel::SearchProgress {
 public:
  // The box shows without Qt's usual delay. Closing and resetting by itself are off, since
  // reaching the maximum would otherwise hide it before Finished is called.
  explicit ProgressBox(QWidget* parent)
      : box_(QStringLiteral("Finding the camera..."), QStringLiteral("Cancel"), 0, 1, parent) {
    box_.setObjectName(QStringLiteral("findCameraProgress"));
    box_.setWindowTitle(QStringLiteral("Find Camera"));
    box_.setWindowModality(Qt::WindowModal);
    box_.setMinimumDuration(0);
    box_.setAutoClose(false);
    box_.setAutoReset(false);
  }
  // The maximum is set before the value, because a value beyond the range is ignored: in the first
  // range of 0 to 1, step 2 of 5 would be lost. False means the operator has cancelled.
  bool Continue(std::string_view step, int done, int total) override {
    box_.setMaximum(total);
    box_.setValue(done);
    box_.setLabelText(PanelTextToQString(step) + QStringLiteral("..."));
    QCoreApplication::processEvents();
    return !box_.wasCanceled();
  }
  // The result's box, or a fault's, shows once the progress box has gone.
  void Finished() override { box_.close(); }

 private:
  QProgressDialog box_;
};

}  // namespace

void CPelmarDlg::FindCamera() {
  // Made outside Run, so that it outlasts the search that reports to it.
  ProgressBox progress(this);
  Run(true, [&] { station_.finder.OnFindCamera(progress); });
}

bool CPelmarDlg::SaveCameraReport() {
  const QString chosen = chooseReportPath_
                             ? chooseReportPath_()
                             : ChooseTextFileToSave(this, QStringLiteral("Save Camera Report"),
                                                    QStringLiteral("pelmar-camera-report.txt"));
  if (chosen.isEmpty()) return false;
  const std::string path = QFile::encodeName(chosen).toStdString();
  const std::string application = QStringToPanelText(QCoreApplication::applicationName());
  // The ports are listed afresh for the report, without the entries added by OfferPort.
  if (!panel::SaveCameraReport(station_, *this, {layout::kVersionText, application, lister_()},
                               path)) {
    return false;
  }
  // This method does not go through Run itself, so it brings the traffic view up to date here.
  if (traffic_) traffic_->Refresh();
  return true;
}

std::optional<std::string> CPelmarDlg::ChooseExistingFile(
    std::span<const panel::FileFilter> filters) {
  if (chooser_) return chooser_(filters);
  QStringList filterTexts;
  for (const panel::FileFilter& f : filters) {
    // "*.*" means every file where names need not have a dot.
    const QString pattern =
        f.pattern == "*.*" ? QStringLiteral("*") : PanelTextToQString(f.pattern);
    // A description "All files" with the pattern "*.*" becomes "All files (*)". Both places are
    // filled in one call, so a %2 inside a description is left as it is.
    filterTexts << QStringLiteral("%1 (%2)").arg(PanelTextToQString(f.description), pattern);
  }
  // Owned by the panel, which waits behind it: one chooser at a time.
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                    filterTexts.join(QStringLiteral(";;")));
  if (path.isEmpty()) return std::nullopt;
  return QFile::encodeName(path).toStdString();
}

void CPelmarDlg::OfferPort(const std::string& portText) {
  // Kept apart, so that the entry stays offered when the ports are probed
  // anew; offered, not chosen, so the box shows what it showed.
  if (std::find(offeredPorts_.begin(), offeredPorts_.end(), portText) == offeredPorts_.end()) {
    offeredPorts_.push_back(portText);
  }
  RefreshPortList();
}

void CPelmarDlg::OpenPortAndLoad(const std::string& portText, const std::string& commandFile) {
  portBox_->setEditText(QString::fromStdString(portText));
  Run(true, [&] { panel_.OnOpen(); });
  // The browse handler asks ChooseExistingFile, which uses this chooser and opens no dialog. It
  // refers to commandFile, which lasts only as long as this call, so the previous chooser is put
  // back before returning.
  FileChooser previous = std::exchange(chooser_, [&](auto) { return commandFile; });
  Run(false, [&] { panel_.OnBrowseCommandFile(); });
  chooser_ = std::move(previous);
}

}  // namespace pelmar::qt
