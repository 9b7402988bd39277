// The main window, run offscreen: its controls, keyboard, About box, and a
// trackbar driving the virtual camera.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/port_box_entries.h"
#include "panel/share_options.h"
#include "sim/demo_camera.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/device_tree.h"
#include "support/posix/file_size_limit.h"
#include "support/posix/scoped_extra_port.h"
#include "support/posix/share_controller.h"
#include "support/temp_file.h"
#include "support/window_scenarios.h"
#include "transport/serial/posix/port_description.h"
#include "transport/serial/posix/port_map.h"
#include "transport/serial/serial_port.h"
#include "ui/layout/dialog_template.h"
#include "ui/qt/control_factory.h"
#include "ui/qt/minimised_icon.h"
#include "ui/qt/panel_text.h"
#include "ui/qt/pelmar_app.h"
#include "ui/qt/pelmar_dlg.h"
#include "ui/qt/traffic_window.h"

using pelmar::qt::CPelmarDlg;

namespace {

constexpr int kTestPort = 240;
// How long the camera or a controller may take to show something a test
// waits for; the wait ends when it shows, so only a loaded machine waits long.
constexpr std::chrono::seconds kEventWait{10};
constexpr int kEventWaitMs = 10000;

// Answers the next modal window the test provokes: hands it to `inspect`,
// then closes it with its OK button (or Escape).
void AnswerNextModal(std::function<void(QWidget*)> inspect) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() == QStringLiteral("pelmarDialog")) return;
    timer->stop();
    timer->deleteLater();
    inspect(modal);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->button(QMessageBox::Ok)->click();
    } else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("ctl1"))) {
      ok->click();
    } else {
      QTest::keyClick(modal, Qt::Key_Escape);
    }
  });
  timer->start(10);
}

int Dlu(const CPelmarDlg& dialog, int pixels, bool horizontal) {
  return horizontal ? dialog.dialogUnits().FromPixelsX(pixels)
                    : dialog.dialogUnits().FromPixelsY(pixels);
}

// The zoom command of the test files at a position, its value in digit bytes.
pelmar::sim::Bytes ZoomMessage(std::uint16_t position) {
  return {0x81,
          0x01,
          0x04,
          0x47,
          static_cast<std::uint8_t>(position >> 12),
          static_cast<std::uint8_t>((position >> 8) & 0x0F),
          static_cast<std::uint8_t>((position >> 4) & 0x0F),
          static_cast<std::uint8_t>(position & 0x0F),
          0xFF};
}

// Where the thumb of a trackbar is drawn now.
QRect ThumbRect(QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                         slider);
}

// Drags a trackbar's thumb by `pixels` and releases it, as a hand would,
// holding it at `from` (its centre unless told).
void DragThumb(QSlider* slider, int pixels, std::optional<QPoint> grip = std::nullopt) {
  const QPoint from = grip.value_or(ThumbRect(slider).center());
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
  for (int step = 1; step <= 4; ++step) {
    const QPoint at = from + QPoint(pixels * step / 4, 0);
    QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
  }
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from + QPoint(pixels, 0));
}

// A style whose left button makes the thumb jump to the pointer, as some
// desktops' styles do.
class LeftButtonJumps : public QProxyStyle {
 public:
  LeftButtonJumps() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

constexpr char kLeftButtonJumps[] = "left-button jumps";

std::unique_ptr<QStyle> MakeStyle(const QString& name) {
  if (name == QLatin1String(kLeftButtonJumps)) return std::make_unique<LeftButtonJumps>();
  return std::unique_ptr<QStyle>(QStyleFactory::create(name));
}

void AddTrackbarStyleRows() {
  QTest::addColumn<QString>("style");
  for (const char* style : {"Fusion", "Windows", kLeftButtonJumps}) {
    QTest::newRow(style) << QString(style);
  }
}

// A window on a virtual camera with the zoom row loaded (positions 0 to
// 16384), its first trackbar drawn in the given style.
struct ZoomPanel {
  explicit ZoomPanel(const QString& styleName)
      : style(MakeStyle(styleName)), camera(std::make_unique<pelmar::sim::VirtualCamera>()) {
    slider = dialog.findChild<QSlider*>("ctl1006");
    if (style) slider->setStyle(style.get());
    dialog.show();
  }
  ~ZoomPanel() { dialog.panel().link().port().Close(); }
  bool Open() {
    if (!style || !QTest::qWaitForWindowActive(&dialog)) return false;
    dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
    return dialog.panel().link().port().IsOpen() && slider->maximum() == 16384;
  }

  std::unique_ptr<QStyle> style;  // outlives the window that draws with it
  std::unique_ptr<pelmar::sim::VirtualCamera> camera;
  pelmar::testing::ScopedExtraPort port{kTestPort, camera->devicePath()};
  pelmar::testing::TempFile file{"Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n"};
  CPelmarDlg dialog;
  QSlider* slider = nullptr;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyIdThePanelUsesIsInTheTemplate();
  void trackbarClampsAsTheMemoryViewDoes();
  void listBoxesStartWithTheirEntries();
  void portBoxKeepsTextOrder();
  void portListFollowsDevicesEachTimeItOpens();
  void portEntriesTellWhatIsBehindThem();
  void tabOrderStartsAtCancel();
  void enterOnATrackbarEndsTheRun();
  void aboutBoxLeavesThePanelAsItWas();
  void contextMenuHoldsTheAboutCommand();
  void aLostPortIsOpenedAgainAsSoonAsItsDeviceIsBack();
  void busyCursorCoversExchangesButNotMessageBoxes();
  void thumbReleaseWithThePortClosedShowsAnErrorBox();
  void dragAndReleaseSendsOneCommandAndArrowKeysNone();
  void clicksBesideTheThumbSendNothing_data();
  void clicksBesideTheThumbSendNothing();
  void clickOnTheThumbSendsWhereItStands_data();
  void clickOnTheThumbSendsWhereItStands();
  void gripOffTheThumbsCentreDrags_data();
  void gripOffTheThumbsCentreDrags();
  void clickOnABlankRowsThumbReportsPositionZero();
  void typedTextIsReadAsTyped_data();
  void typedTextIsReadAsTyped();
  void panelTextShowsAsUtf8OrLatin1_data();
  void panelTextShowsAsUtf8OrLatin1();
  void commandFileInACodePageShowsWhole_data();
  void commandFileInACodePageShowsWhole();
  void minimisedIconIsCentred();
  void trafficWindowOpensFromMenuAndShortcut();
  void fastRepliesIsACheckableMenuItem();
  void contextMenuItemsAreDocumented();
  void shareCameraIsACheckableMenuItem();
  void findCameraWhileSharingLeavesTheLineServed();
  void shareOptionsAndTheBoxChooseThePortAndTheMenuSaysWhere();
  void aPulledCameraWhileSharedRaisesNoBoxAndIsServedOnceBack();
  void trafficWindowShowsEachExchangeOnceTheActionEnds();
  void fileChooserBelongsToThePanel();
  void saveAsTextThatFailsKeepsTheOldFile_data();
  void saveAsTextThatFailsKeepsTheOldFile();
  void savesFollowLinksAndRefuseWhatIsNoFile_data();
  void savesFollowLinksAndRefuseWhatIsNoFile();
  void scenarios_data();
  void scenarios();
};

// Controls without an id are found by their caption.
QWidget* FindControl(CPelmarDlg& dialog, int id, const QString& caption) {
  if (id != 0) return dialog.findChild<QWidget*>(pelmar::qt::ControlName(id));
  for (auto* label : dialog.findChildren<QLabel*>()) {
    if (label->text() == caption) return label;
  }
  for (auto* frame : dialog.findChildren<QGroupBox*>()) {
    if (frame->title() == caption) return frame;
  }
  return nullptr;
}

// The panel addresses controls by id only; each must exist in the window's
// template once, as the kind of control the panel takes it for, and the
// template holds no id the panel does not know.
void WindowTest::everyIdThePanelUsesIsInTheTemplate() {
  using pelmar::layout::ControlKind;
  namespace panel = pelmar::panel;
  std::map<int, ControlKind> expected{
      {panel::kOkButton, ControlKind::DefaultPushButton},
      {panel::kCancelButton, ControlKind::PushButton},
      {panel::kPortBox, ControlKind::PortCombo},
      {panel::kSpeedBox, ControlKind::SpeedCombo},
      {panel::kOpenButton, ControlKind::PushButton},
      {panel::kBrowseButton, ControlKind::PushButton},
      {panel::kFileNameBox, ControlKind::EditBox},
      {panel::kHelpButton, ControlKind::PushButton},
      {panel::kAddressBox, ControlKind::AddressCombo},
      {panel::kConnectButton, ControlKind::PushButton},
      {panel::kReplySupportBox, ControlKind::CheckBox},
  };
  for (const panel::SliderRowControls& row : panel::kSliderRows) {
    expected.emplace(row.nameBox, ControlKind::ReadOnlyEditBox);
    expected.emplace(row.trackbar, ControlKind::Trackbar);
    expected.emplace(row.valueBox, ControlKind::ReadOnlyEditBox);
  }
  for (int id : panel::kCommandButtons) expected.emplace(id, ControlKind::PushButton);
  QCOMPARE(expected.size(), std::size_t{11 + 3 * 20 + 10});  // no id given twice

  std::map<int, int> seen;
  for (const pelmar::layout::ControlTemplate& control :
       pelmar::layout::MainDialogTemplate().controls) {
    if (control.id == 0) continue;
    ++seen[control.id];
    const auto it = expected.find(control.id);
    QVERIFY2(it != expected.end(), qPrintable(QStringLiteral("unknown id %1").arg(control.id)));
    QVERIFY2(it->second == control.kind, qPrintable(QStringLiteral("id %1").arg(control.id)));
  }
  for (const auto& [id, kind] : expected) {
    QVERIFY2(seen[id] == 1,
             qPrintable(QStringLiteral("id %1 held %2 times").arg(id).arg(seen[id])));
  }
}

// The window's trackbar and the in-memory one that the scripted panel, the
// tests and the fuzzer use end in the same state after the same calls.
void WindowTest::trackbarClampsAsTheMemoryViewDoes() {
  struct Call {
    int minimum, maximum, position;
  };
  const std::vector<std::vector<Call>> sequences{
      {{0, 7, 3}},
      {{0, -1, 0}},
      {{0, 7, 9}},
      {{0, 7, -2}},
      {{0, 0, 5}},
      {{0, 7, 6}, {0, 0, 6}},
      {{0, 65534, 70000}, {0, -1, 3}},
  };
  const int id = pelmar::panel::kSliderRows[0].trackbar;
  for (const std::vector<Call>& calls : sequences) {
    CPelmarDlg dialog;
    pelmar::panel::MemoryView memory;
    for (const Call& c : calls) {
      for (pelmar::panel::PanelView* view : {static_cast<pelmar::panel::PanelView*>(&dialog),
                                             static_cast<pelmar::panel::PanelView*>(&memory)}) {
        view->SetTrackbarRange(id, c.minimum, c.maximum);
        view->SetTrackbarPosition(id, c.position);
      }
    }
    const auto* slider = dialog.findChild<QSlider*>("ctl1006");
    const pelmar::panel::TrackbarState& t = memory.trackbars[id];
    const QString seen = QStringLiteral("%1..%2 at %3")
                             .arg(slider->minimum())
                             .arg(slider->maximum())
                             .arg(slider->value());
    QCOMPARE(seen, QStringLiteral("%1..%2 at %3").arg(t.minimum).arg(t.maximum).arg(t.position));
  }
}

void WindowTest::listBoxesStartWithTheirEntries() {
  CPelmarDlg dialog;
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Pelmar_14"));
  QCOMPARE(Dlu(dialog, dialog.width(), true), 576);
  QCOMPARE(Dlu(dialog, dialog.height(), false), 327);
  QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));

  auto entries = [&](int id) {
    auto* combo = dialog.findChild<QComboBox*>(pelmar::qt::ControlName(id));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  };
  QCOMPARE(entries(1001),
           QStringList({"1200", "2400", "4800", "9600", "14400", "19200", "38400", "115200"}));
  QCOMPARE(dialog.findChild<QComboBox*>("ctl1001")->currentIndex(), -1);
  QCOMPARE(entries(1009), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
  QCOMPARE(dialog.panel().settings().cameraAddress, 1);
  QVERIFY(!dialog.findChild<QCheckBox*>("ctl1057")->isChecked());
  for (int id : {1006, 1044, 1067}) {
    auto* slider = dialog.findChild<QSlider*>(pelmar::qt::ControlName(id));
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 0);
  }
  QStringList listed;
  for (const auto& entry :
       pelmar::panel::PortBoxEntries(pelmar::transport::DescribePresentPorts(), {})) {
    listed << QString::fromStdString(entry.text);
  }
  QCOMPARE(entries(1000), listed);
}

void WindowTest::portBoxKeepsTextOrder() {
  pelmar::sim::VirtualCamera camera;
  pelmar::testing::ScopedExtraPort port(kTestPort, camera.devicePath());
  CPelmarDlg dialog;
  port.Remove();
  QVERIFY(dialog.findChild<QComboBox*>("ctl1000")->findText("240") >= 0);
}

void WindowTest::portListFollowsDevicesEachTimeItOpens() {
  // A device appears and goes, as when an adapter is plugged in and pulled
  // after start.
  pelmar::testing::DeviceTree tree;
  CPelmarDlg dialog;
  dialog.SetPortLister([&] { return pelmar::transport::DescribePresentPorts(tree.Roots()); });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* box = dialog.findChild<QComboBox*>("ctl1000");
  // Opens the list as the keyboard does (F4) and gives what it holds.
  auto openList = [&] {
    QTest::keyClick(box, Qt::Key_F4);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    box->hidePopup();
    return items;
  };
  QCOMPARE(openList(), QStringList());

  tree.Plug("ttyUSB0");
  QCOMPARE(openList(), QStringList({"33"}));
  box->setCurrentIndex(0);

  // Port 100 comes first in text order: the choice follows its entry.
  tree.Plug("ttyAMA3");
  QCOMPARE(openList(), QStringList({"100", "33"}));
  QCOMPARE(box->currentIndex(), 1);
  QCOMPARE(box->currentText(), QStringLiteral("33"));

  // Typed text outlives the list, and a chosen entry whose device went away
  // is no longer chosen.
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), QStringLiteral("/dev/serial/by-id/cam"));
  tree.Pull("ttyUSB0");
  QCOMPARE(openList(), QStringList({"100"}));
  QCOMPARE(box->currentIndex(), -1);
  QCOMPARE(dialog.GetControlText(1000), std::string("/dev/serial/by-id/cam"));

  // A port offered beside the probed ones (the demo's network camera) stays.
  dialog.OfferPort("udp:127.0.0.1:52381");
  tree.Plug("ttyUSB1");
  QCOMPARE(openList(), QStringList({"100", "34", "udp:127.0.0.1:52381"}));
}

// The entries stay plain numbers; which device each is, and what the system
// says it is, shows as the entry's tooltip and the box's own.
void WindowTest::portEntriesTellWhatIsBehindThem() {
  pelmar::testing::DeviceTree tree;
  tree.Plug("ttyUSB2");
  tree.Name("ttyUSB2", "FTDI", "FT232R USB UART");
  tree.Plug("ttyACM0");
  CPelmarDlg dialog;
  dialog.SetPortLister([&] { return pelmar::transport::DescribePresentPorts(tree.Roots()); });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* box = dialog.findChild<QComboBox*>("ctl1000");
  QTest::keyClick(box, Qt::Key_F4);
  box->hidePopup();
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->itemText(0), QStringLiteral("35"));
  QCOMPARE(box->itemText(1), QStringLiteral("65"));
  const QString usb =
      QString::fromStdString(tree.Dev("ttyUSB2")) + QStringLiteral("\nFTDI FT232R USB UART");
  QCOMPARE(box->itemData(0, Qt::ToolTipRole).toString(), usb);
  QCOMPARE(box->itemData(1, Qt::ToolTipRole).toString(),
           QString::fromStdString(tree.Dev("ttyACM0")));

  box->setCurrentIndex(0);
  QCOMPARE(box->toolTip(), usb);
  box->setEditText(QStringLiteral("65"));
  QCOMPARE(box->toolTip(), QString::fromStdString(tree.Dev("ttyACM0")));
  box->setEditText(QStringLiteral("/dev/ttyS9"));
  QCOMPARE(box->toolTip(), QString());

  // The network camera's entry is far wider than the box; the list is not.
  const QString network = QStringLiteral("udp:127.0.0.1:60980");
  dialog.OfferPort(network.toStdString());
  QTest::keyClick(box, Qt::Key_F4);
  QVERIFY(box->view()->width() >= box->view()->fontMetrics().horizontalAdvance(network));
  QVERIFY(box->view()->width() > box->width());
  box->hidePopup();
}

void WindowTest::tabOrderStartsAtCancel() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QList<int> expected{2, 1000, 1001, 1002, 1003, 1004, 1006, 1007, 1008, 1009};
  for (int id = 1010; id <= 1030; ++id) expected << id;
  QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ctl2"));

  QList<int> visited;
  for (int i = 0; i < expected.size(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    // An editable combo box hands its focus to its line edit.
    while (focus && !focus->objectName().startsWith("ctl")) focus = focus->parentWidget();
    QVERIFY(focus);
    visited << focus->objectName().mid(3).toInt();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(visited, expected);
}

void WindowTest::enterOnATrackbarEndsTheRun() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  auto* slider = dialog.findChild<QSlider*>("ctl1014");
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(!dialog.isVisible());
}

void WindowTest::aboutBoxLeavesThePanelAsItWas() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QString title;
  QStringList texts;
  AnswerNextModal([&](QWidget* modal) {
    title = modal->windowTitle();
    for (auto* label : modal->findChildren<QLabel*>()) texts << label->text();
  });
  QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
  QCOMPARE(title, QStringLiteral("About Pelmar"));
  QVERIFY(texts.contains("Pelmar, Version 1.4"));
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.GetControlText(1007), std::string("---"));
  QVERIFY(!dialog.findChild<QDialog*>(QStringLiteral("aboutDialog")));
}

void WindowTest::contextMenuHoldsTheAboutCommand() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QStringList items;
  QString aboutTitle;
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    timer->stop();
    for (QAction* action : menu->actions()) items << action->text();
    AnswerNextModal([&](QWidget* modal) { aboutTitle = modal->windowTitle(); });
    menu->actions().last()->trigger();
    menu->close();
  });
  timer->start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                          dialog.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&dialog, &event);
  QCOMPARE(items, QStringList({"&Traffic...\tCtrl+T", "Fast Replies", "&Find Camera...",
                               "Save Camera &Report...", "&Set Camera Addresses",
                               "&Clear Camera Interfaces", "Share Camera on the &Network",
                               "&About Pelmar..."}));
  QCOMPARE(aboutTitle, QStringLiteral("About Pelmar"));
}

// The adapter pulled out: the press that meets it says the system's words
// and that the device is gone; the window watches the device folders and
// opens the port again the moment the device is back, unasked.
void WindowTest::aLostPortIsOpenedAgainAsSoonAsItsDeviceIsBack() {
  QTemporaryDir folder;
  const std::string link = folder.path().toStdString() + "/camera";
  pelmar::sim::VirtualCamera camera(1, {}, link);
  camera.SetVanishing(1, std::chrono::milliseconds(300));
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.SetDeviceFolders({folder.path()});
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QStringList boxes;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(10);
  // With reply support the press reads the line, and meets its end there.
  static_cast<QAbstractButton*>(dialog.Control(pelmar::panel::kReplySupportBox))->click();
  dialog.OpenPortAndLoad(link, file.path());
  QVERIFY(dialog.panel().link().port().IsOpen());
  static_cast<QAbstractButton*>(dialog.Control(pelmar::panel::kCommandButtons[0]))->click();
  QCOMPARE(boxes, QStringList({QStringLiteral("Input/output error"),
                               QStringLiteral("The device of port %1 is gone. Pelmar opens it "
                                              "again, with the same settings, when it is back.")
                                   .arg(QString::fromStdString(link))}));
  QTRY_VERIFY_WITH_TIMEOUT(dialog.panel().link().port().IsOpen(), kEventWaitMs);
  QVERIFY(!dialog.station().lostPort.deviceGone());
  QCOMPARE(boxes.size(), 2);
}

void WindowTest::busyCursorCoversExchangesButNotMessageBoxes() {
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.SetFileChooser([&](auto) { return file.path(); });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.findChild<QPushButton*>("ctl1003")->click();
  auto cursorDuringBox = [&](const char* button) {
    std::optional<Qt::CursorShape> shape;
    AnswerNextModal([&](QWidget*) {
      if (const QCursor* cursor = QGuiApplication::overrideCursor()) shape = cursor->shape();
    });
    dialog.findChild<QPushButton*>(button)->click();
    return shape;
  };
  // A command button may talk to the camera: the wait cursor is on, and lifted
  // to an arrow while "COMPORT is not opened yet" waits for the operator.
  QCOMPARE(cursorDuringBox("ctl1058"), std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  QVERIFY(!QGuiApplication::overrideCursor());
  // "HELP" never does: no override at all.
  QCOMPARE(cursorDuringBox("ctl1005"), std::optional<Qt::CursorShape>());
  QVERIFY(!QGuiApplication::overrideCursor());
}

void WindowTest::thumbReleaseWithThePortClosedShowsAnErrorBox() {
  pelmar::testing::TempFile file("Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n");
  CPelmarDlg dialog;
  dialog.SetFileChooser([&](auto) { return file.path(); });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.findChild<QPushButton*>("ctl1003")->click();
  QCOMPARE(dialog.GetControlText(1007), std::string("Gain"));

  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  AnswerNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
  });
  DragThumb(dialog.findChild<QSlider*>("ctl1006"), 40);
  QCOMPARE(text, QStringLiteral("COMPORT is not opened yet"));
  QCOMPARE(title, QStringLiteral("Error"));
  QCOMPARE(icon, QMessageBox::Critical);
  QVERIFY2(dialog.GetControlText(1008) != "16", "the value box shows the new position");
}

void WindowTest::dragAndReleaseSendsOneCommandAndArrowKeysNone() {
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file("Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n");
  {
    CPelmarDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
    QVERIFY(dialog.panel().link().port().IsOpen());
    auto* slider = dialog.findChild<QSlider*>("ctl1006");
    QCOMPARE(slider->maximum(), 16384);

    DragThumb(slider, 50);
    QVERIFY(camera->WaitForReceived(1, kEventWait));
    const auto position = static_cast<std::uint16_t>(slider->sliderPosition());
    QVERIFY(position > 0);
    QCOMPARE(camera->Received(), std::vector<pelmar::sim::Bytes>{ZoomMessage(position)});
    QCOMPARE(dialog.GetControlText(1008), std::to_string(position));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::qWait(250);
    QCOMPARE(camera->Received().size(), std::size_t{1});
    QCOMPARE(dialog.GetControlText(1008), std::to_string(position));  // dropped: nothing shown
  }
  // The window is gone and with it the open port: nothing was written on the
  // way out, and the device is free for the next opener.
  QCOMPARE(camera->Received().size(), std::size_t{1});
  pelmar::transport::CSerialPort again;
  again.OpenDevice(camera->devicePath(), 9600);
  QVERIFY(again.IsOpen());
}

void WindowTest::clicksBesideTheThumbSendNothing_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<Qt::MouseButton>("button");
  for (const char* style : {"Fusion", "Windows", kLeftButtonJumps}) {
    QTest::addRow("%s, left", style) << QString(style) << Qt::LeftButton;
    QTest::addRow("%s, middle", style) << QString(style) << Qt::MiddleButton;
    QTest::addRow("%s, right", style) << QString(style) << Qt::RightButton;
  }
}

// Whatever a style makes a click beside the thumb do to the thumb (a page
// step, a jump to the pointer, nothing), only the drag that follows counts.
void WindowTest::clicksBesideTheThumbSendNothing() {
  QFETCH(QString, style);
  QFETCH(Qt::MouseButton, button);
  const std::unique_ptr<QStyle> trackbarStyle = MakeStyle(style);
  QVERIFY(trackbarStyle);
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file("Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n");
  CPelmarDlg dialog;
  auto* slider = dialog.findChild<QSlider*>("ctl1006");
  slider->setStyle(trackbarStyle.get());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  QVERIFY(dialog.panel().link().port().IsOpen());

  const QPoint besideTheThumb(slider->width() * 3 / 4, slider->height() / 2);
  QTest::mouseClick(slider, button, Qt::NoModifier, besideTheThumb);
  // A double click as the platform delivers it: the second press comes as a
  // press and then a double-click event, and is released like the first.
  QTest::mousePress(slider, button, Qt::NoModifier, besideTheThumb);
  QTest::mouseDClick(slider, button, Qt::NoModifier, besideTheThumb);
  QTest::mouseRelease(slider, button, Qt::NoModifier, besideTheThumb);
  QCOMPARE(dialog.panel().table().sliderPositions[0], 0);
  QCOMPARE(dialog.GetControlText(1008), std::string("0"));

  DragThumb(slider, 40);
  const auto position = static_cast<std::uint16_t>(slider->sliderPosition());
  QVERIFY(position > 0);
  QCOMPARE(dialog.panel().table().sliderPositions[0], int(position));
  QCOMPARE(dialog.GetControlText(1008), std::to_string(position));
  QVERIFY(camera->WaitForReceived(1, kEventWait));
  QCOMPARE(camera->Received().front(), ZoomMessage(position));
  dialog.panel().link().port().Close();
}

void WindowTest::clickOnTheThumbSendsWhereItStands_data() {
  AddTrackbarStyleRows();
}

// The arrow keys move the thumb and send nothing; a click on the thumb then
// sends the value it stands at, and a second click, at the stored position,
// sends nothing more.
void WindowTest::clickOnTheThumbSendsWhereItStands() {
  QFETCH(QString, style);
  ZoomPanel panel(style);
  QVERIFY(panel.Open());
  panel.slider->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(panel.slider, Qt::Key_Right);
  QCOMPARE(panel.slider->sliderPosition(), 3);
  QCOMPARE(panel.dialog.panel().table().sliderPositions[0], 0);

  QTest::mouseClick(panel.slider, Qt::LeftButton, Qt::NoModifier, ThumbRect(panel.slider).center());
  QVERIFY(panel.camera->WaitForReceived(1, kEventWait));
  QCOMPARE(panel.camera->Received(), std::vector<pelmar::sim::Bytes>{ZoomMessage(3)});
  QCOMPARE(panel.dialog.GetControlText(1008), std::string("3"));

  QTest::mouseClick(panel.slider, Qt::LeftButton, Qt::NoModifier, ThumbRect(panel.slider).center());
  QTest::qWait(250);
  QCOMPARE(panel.camera->Received().size(), std::size_t{1});
}

void WindowTest::gripOffTheThumbsCentreDrags_data() {
  AddTrackbarStyleRows();
}

// A press near the thumb's edge holds the thumb like one at its centre, even
// where the left button makes the thumb jump under the pointer first.
void WindowTest::gripOffTheThumbsCentreDrags() {
  QFETCH(QString, style);
  ZoomPanel panel(style);
  QVERIFY(panel.Open());
  const QRect thumb = ThumbRect(panel.slider);
  QVERIFY(thumb.width() >= 6);
  DragThumb(panel.slider, 40, QPoint(thumb.right() - 1, thumb.center().y()));
  const auto position = static_cast<std::uint16_t>(panel.slider->sliderPosition());
  QVERIFY(position > 0);
  QVERIFY(panel.camera->WaitForReceived(1, kEventWait));
  QCOMPARE(panel.camera->Received(), std::vector<pelmar::sim::Bytes>{ZoomMessage(position)});
  QCOMPARE(panel.dialog.GetControlText(1008), std::to_string(position));
}

// After a load with reply support on, a row stays blank (0..0) until
// "Connect" but keeps the position of the file before; a click on its thumb
// reports position 0, which is stored and sent.
void WindowTest::clickOnABlankRowsThumbReportsPositionZero() {
  ZoomPanel panel(QStringLiteral("Fusion"));
  QVERIFY(panel.Open());
  DragThumb(panel.slider, 40);
  QVERIFY(panel.camera->WaitForReceived(1, kEventWait));
  QVERIFY(panel.dialog.panel().table().sliderPositions[0] > 0);

  panel.dialog.findChild<QCheckBox*>("ctl1057")->click();  // Reply Support
  panel.dialog.SetFileChooser([&](auto) { return panel.file.path(); });
  panel.dialog.findChild<QPushButton*>("ctl1003")->click();
  QCOMPARE(panel.slider->maximum(), 0);
  QCOMPARE(panel.dialog.GetControlText(1008), std::string("---"));
  panel.camera->ClearReceived();

  QTest::mouseClick(panel.slider, Qt::LeftButton, Qt::NoModifier, ThumbRect(panel.slider).center());
  QVERIFY(panel.camera->WaitForReceived(1, kEventWait));
  QCOMPARE(panel.camera->Received(), std::vector<pelmar::sim::Bytes>{ZoomMessage(0)});
  QCOMPARE(panel.dialog.panel().table().sliderPositions[0], 0);
  QCOMPARE(panel.dialog.GetControlText(1008), std::string("0"));
}

void WindowTest::typedTextIsReadAsTyped_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("listed");  // an entry added to the list first
  QTest::addColumn<QString>("typed");
  auto row = [](const char* name, int id, const char* listed, const char* typed) {
    QTest::newRow(name) << id << QString(listed) << QString(typed);
  };
  row("port 3 beside a listed 33", 1000, "33", "3");
  row("speed 4 beside 4800", 1001, "", "4");
  row("speed 1 beside 1200, 14400 and 115200", 1001, "", "1");
}

void WindowTest::typedTextIsReadAsTyped() {
  QFETCH(int, id);
  QFETCH(QString, listed);
  QFETCH(QString, typed);
  CPelmarDlg dialog;
  auto* box = dialog.findChild<QComboBox*>(pelmar::qt::ControlName(id));
  if (!listed.isEmpty()) box->addItem(listed);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  box->setFocus();
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), typed);
  QCOMPARE(box->currentText(), typed);
  QCOMPARE(QString::fromStdString(dialog.GetControlText(id)), typed);
  QTest::keyClick(box->lineEdit(), Qt::Key_Tab);  // leaving the box keeps it
  QCOMPARE(QString::fromStdString(dialog.GetControlText(id)), typed);
}

void WindowTest::panelTextShowsAsUtf8OrLatin1_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  auto row = [](const char* name, const char* bytes, const QString& shown) {
    QTest::newRow(name) << QByteArray(bytes) << shown;
  };
  row("ASCII", "Zoom", QStringLiteral("Zoom"));
  row("UTF-8",
      "Gr\xC3\xB6\xC3\x9F"
      "e",
      QStringLiteral("Gr\u00F6\u00DFe"));
  row("UTF-8 filling 15 bytes", "Helligkeit Gr\xC3\xBC", QStringLiteral("Helligkeit Gr\u00FC"));
  // Only the panel knows a command file's encoding and drops a character the
  // 15-byte cut split; a text that reaches the view unfinished is no UTF-8.
  row("a letter cut after its lead", "Verschlusszeit\xC3", QStringLiteral("Verschlusszeit\u00C3"));
  row("a sign cut after two of three", "Blende 12345 \xE2\x82",
      QStringLiteral("Blende 12345 \u00E2\u0082"));
  row("a code page letter ending a short text", "caf\xE9", QStringLiteral("caf\u00E9"));
  row("a code page text of 15 bytes", "K\xE4lte 123456789", QStringLiteral("K\u00E4lte 123456789"));
  row("a cut-looking tail behind a code page letter", "K\xE4lte 12345678\xC3",
      QStringLiteral("K\u00E4lte 12345678\u00C3"));
  row("a byte no character starts with", "Helligkeit 123\xFF",
      QStringLiteral("Helligkeit 123\u00FF"));
  row("an overlong form", "\xC0\xAF", QStringLiteral("\u00C0\u00AF"));
  row("an encoded surrogate", "\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u0080"));
}

// Shown in every kind of control the panel writes, and read back as the very
// bytes written.
void WindowTest::panelTextShowsAsUtf8OrLatin1() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  const std::string text = bytes.toStdString();
  QCOMPARE(pelmar::qt::PanelTextToQString(text), shown);
  CPelmarDlg dialog;
  for (int id : {1007, 1008, 1058}) {
    dialog.SetControlText(id, text);
    QWidget* control = dialog.Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), shown);
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), shown);
    QCOMPARE(dialog.GetControlText(id), text);
  }
}

void WindowTest::commandFileInACodePageShowsWhole_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("shown");  // row 1 name and value, row 2 name, Button1
  QTest::newRow("a code page file")
      << QByteArray(
             "Wei\xDF"
             "abgleich,1,3,3,01,04,35,00,00,1,4,0,0,1,2,1,,,,,,,,,,,Au\xDF"
             "en,Innen,K\xFC"
             "hl,"
             "Twin\n"
             "Filtre IR coup\xE9,1,3,0,01,04,99,00,00,2,100,1,5\n"
             "Position \xBD,1,3,0,01,04,00,00,00,1,1,0,02\n")
      << QStringList{QStringLiteral("Wei\u00DFabgleich"), QStringLiteral("Au\u00DFen"),
                     QStringLiteral("Filtre IR coup\u00E9"), QStringLiteral("Position \u00BD")};
  // One code page byte anywhere makes the whole file a code page file: the
  // bytes of a UTF-8 letter are then two letters, both kept.
  QTest::newRow("a code page file with UTF-8 bytes in one name")
      << QByteArray(
             "Verschlusszeit\xC3\xA9,1,3,0,01,04,99,00,00,2,100,1,5\n"
             "Position \xBD,1,3,0,01,04,00,00,00,1,1,0,02\n")
      << QStringList{QStringLiteral("Verschlusszeit\u00C3"), QStringLiteral("5"), QString(),
                     QStringLiteral("Position \u00BD")};
  // A UTF-8 file loses the letter that the 15-byte cut split.
  QTest::newRow("a UTF-8 file") << QByteArray(
                                       "Filtre IR coup\xC3\xA9,1,3,0,01,04,99,00,00,2,100,1,5\n"
                                       "Verschlusszeit\xC3\xA9,1,3,0,01,04,98,00,00,2,100,1,5\n"
                                       "Position \xC2\xBD,1,3,0,01,04,00,00,00,1,1,0,02\n")
                                << QStringList{QStringLiteral("Filtre IR coup"),
                                               QStringLiteral("5"),
                                               QStringLiteral("Verschlusszeit"),
                                               QStringLiteral("Position \u00BD")};
}

void WindowTest::commandFileInACodePageShowsWhole() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, shown);
  pelmar::testing::TempFile commands(file.toStdString());
  CPelmarDlg dialog;
  dialog.SetFileChooser([&](auto) { return commands.path(); });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.findChild<QPushButton*>("ctl1003")->click();
  QCOMPARE(dialog.findChild<QLineEdit*>("ctl1007")->text(), shown[0]);
  QCOMPARE(dialog.findChild<QLineEdit*>("ctl1008")->text(), shown[1]);
  if (!shown[2].isEmpty()) QCOMPARE(dialog.findChild<QLineEdit*>("ctl1010")->text(), shown[2]);
  QCOMPARE(dialog.findChild<QPushButton*>("ctl1058")->text(), shown[3]);

  // A message carries its text through the same conversion (3: the folder is
  // missing too).
  // Under a folder of this test's own, where nobody can have made it.
  const std::string missing = commands.dir() + "/missing/";
  dialog.SetFileChooser([&](auto) { return missing + "k\xE4lte.csv"; });
  QString text;
  AnswerNextModal([&](QWidget* modal) { text = qobject_cast<QMessageBox*>(modal)->text(); });
  dialog.findChild<QPushButton*>("ctl1003")->click();
  QCOMPARE(text, QStringLiteral("Can't open file ") + QString::fromStdString(missing) +
                     QStringLiteral("k\u00E4lte.csv, error = 3\n"));
}

void WindowTest::minimisedIconIsCentred() {
  QCOMPARE(pelmar::qt::MinimisedIconOrigin(QSize(100, 50), QSize(32, 32)), QPoint(34, 9));
  QCOMPARE(pelmar::qt::MinimisedIconOrigin(QSize(31, 31), QSize(32, 32)), QPoint(0, 0));
  CPelmarDlg dialog;
  QVERIFY(!dialog.GetDragIcon().isNull());
}

// Opens the window's context menu and picks the entry whose text starts so.
void PickFromContextMenu(CPelmarDlg& dialog, const QString& entry) {
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, [timer, entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    timer->stop();
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(entry)) action->trigger();
    }
    menu->close();
  });
  timer->start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                          dialog.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&dialog, &event);
}

// Off at start; the menu item turns it on and off, and a command then ends at
// its completion.
// Every item of the right-click menu is named in the manual page and in the
// manual, as the menu shows it.
void WindowTest::contextMenuItemsAreDocumented() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QStringList items;
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    timer->stop();
    for (QAction* action : menu->actions()) {
      // "&Traffic...\tCtrl+T" reads "Traffic..." in the menu.
      items << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    }
    menu->close();
  });
  timer->start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                          dialog.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&dialog, &event);
  QCOMPARE(items.size(), 8);
  for (const char* page : {"/packaging/pelmar.1.in", "/docs/manual.md"}) {
    QFile file(QStringLiteral(PELMAR_SOURCE_DIR) + QLatin1String(page));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Text wrapped over two lines still names the item.
    const QString text =
        QString::fromUtf8(file.readAll()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const QString& item : items) {
      QVERIFY2(text.contains(item), qPrintable(QLatin1String(page) + QStringLiteral(": ") + item));
    }
  }
  // Enter and Escape end the classic panel at once: said wherever a
  // newcomer starts.
  for (const char* page : {"/packaging/pelmar.1.in", "/docs/manual.md", "/README.md"}) {
    QFile file(QStringLiteral(PELMAR_SOURCE_DIR) + QLatin1String(page));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text =
        QString::fromUtf8(file.readAll()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QVERIFY2(text.contains(QStringLiteral("Enter (outside a button) and Escape end the program at "
                                          "once")),
             page);
  }
}

void WindowTest::fastRepliesIsACheckableMenuItem() {
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  auto menuState = [&] {
    std::optional<std::pair<bool, bool>> checkableAndChecked;
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      timer->stop();
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Fast Replies"))
          checkableAndChecked = {action->isCheckable(), action->isChecked()};
      }
      menu->close();
    });
    timer->start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            dialog.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&dialog, &event);
    return checkableAndChecked;
  };
  QCOMPARE(menuState(), std::make_optional(std::pair{true, false}));
  QVERIFY(!dialog.panel().fastReplies());

  PickFromContextMenu(dialog, QStringLiteral("Fast Replies"));
  QVERIFY(dialog.panel().fastReplies());
  QCOMPARE(menuState(), std::make_optional(std::pair{true, true}));
  dialog.findChild<QPushButton*>(QStringLiteral("ctl1058"))->click();
  const pelmar::link::ExchangeLog& log = dialog.panel().link().log();
  QVERIFY(log.size() >= 2);
  QCOMPARE(log.at(log.size() - 1).end, pelmar::protocol::ReplyEnd::Completion);

  PickFromContextMenu(dialog, QStringLiteral("Fast Replies"));
  QVERIFY(!dialog.panel().fastReplies());
}

// "Share Camera on the Network": a box says why not with its port taken,
// the item staying unchecked; checked on an open line, a controller is
// served through the window's own event loop, and unchecked the sockets go.
void WindowTest::shareCameraIsACheckableMenuItem() {
  const QString item = QStringLiteral("Share Camera on the &Network");
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  pelmar::share::ShareSettings settings;
  settings.udpPort = 0;
  dialog.share().SetSettings(settings);
  auto checkedInMenu = [&] {
    std::optional<bool> checked;
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      timer->stop();
      for (QAction* action : menu->actions()) {
        if (action->text() == item && action->isCheckable()) checked = action->isChecked();
      }
      menu->close();
    });
    timer->start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            dialog.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&dialog, &event);
    return checked;
  };
  auto boxOfPick = [&] {
    QString text;
    AnswerNextModal([&](QWidget* modal) { text = qobject_cast<QMessageBox*>(modal)->text(); });
    PickFromContextMenu(dialog, item);
    return text;
  };

  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  // A port another program holds: the system's words.
  const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QCOMPARE(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length);
  pelmar::share::ShareSettings takenSettings;
  takenSettings.udpPort = ntohs(at.sin_port);
  dialog.share().SetSettings(takenSettings);
  const QString refused = boxOfPick();
  QVERIFY2(refused.contains(QStringLiteral("Address already in use")), qPrintable(refused));
  QVERIFY(refused.contains(QStringLiteral("udp:127.0.0.1:%1").arg(takenSettings.udpPort)));
  QCOMPARE(checkedInMenu(), std::make_optional(false));
  ::close(taken);

  dialog.share().SetSettings(settings);
  PickFromContextMenu(dialog, item);
  QCOMPARE(checkedInMenu(), std::make_optional(true));
  QVERIFY(dialog.host().watched() >= 2);
  dialog.ShowTraffic();
  const std::string listening = dialog.share().server()->ListeningTexts().at(0);
  pelmar::testing::Controller controller(std::stoi(listening.substr(listening.rfind(':') + 1)));
  controller.Send(pelmar::testing::Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, 9));
  // The window's event loop serves it: the test only waits.
  auto answered = [&] {
    pollfd entry{controller.fd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  };
  QTRY_VERIFY_WITH_TIMEOUT(answered(), kEventWaitMs);
  const std::optional<pelmar::testing::ShareBytes> reply =
      controller.Receive(std::chrono::milliseconds(0));
  QVERIFY(reply.has_value());
  QCOMPARE(*reply, pelmar::testing::Reply({0x90, 0x41, 0xFF}, 9));
  QTRY_VERIFY_WITH_TIMEOUT(answered(), kEventWaitMs);
  QCOMPARE(controller.Receive(std::chrono::milliseconds(0)),
           std::make_optional(pelmar::testing::Reply({0x90, 0x51, 0xFF}, 9)));
  const std::vector<pelmar::sim::Bytes> expected{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}};
  QCOMPARE(camera->Received(), expected);
  // The traffic view has caught up with the shared records, each naming
  // its controller.
  QTreeWidget* lines = dialog.trafficWindow()->lines();
  int named = 0;
  for (int row = 0; row < lines->topLevelItemCount(); ++row) {
    for (int c = 0; c < lines->columnCount(); ++c) {
      if (lines->topLevelItem(row)->text(c).contains(QStringLiteral("127.0.0.1:"))) ++named;
    }
  }
  QVERIFY2(named >= 3, qPrintable(QString::number(named)));

  PickFromContextMenu(dialog, item);
  QCOMPARE(checkedInMenu(), std::make_optional(false));
  QCOMPARE(dialog.host().watched(), std::size_t{0});
  QCOMPARE(dialog.share().server(), nullptr);
}

// What Qt says of its socket notifiers while a test runs: one left on a
// descriptor closed under it is warned of and disabled.
QStringList qtWarnings;
void NoteQtWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (text.contains(QStringLiteral("QSocketNotifier"))) qtWarnings << text;
}

// Find Camera on the shared line closes it and tries other speeds under the
// progress box's events; No to what it found, the line is back at the
// panel's speed under the same descriptor number, and the window's loop
// serves a controller on it again, its notifier never left on a closed
// descriptor.
void WindowTest::findCameraWhileSharingLeavesTheLineServed() {
  auto camera =
      std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{.lineSpeed = 38400});
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.findChild<QComboBox*>("ctl1001")->setEditText(QStringLiteral("38400"));
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  pelmar::share::ShareSettings settings;
  settings.udpPort = 0;
  dialog.share().SetSettings(settings);
  PickFromContextMenu(dialog, QStringLiteral("Share Camera on the &Network"));
  QVERIFY(dialog.share().server());
  const std::string listening = dialog.share().server()->ListeningTexts().at(0);
  pelmar::testing::Controller controller(std::stoi(listening.substr(listening.rfind(':') + 1)));
  auto answered = [&] {
    pollfd entry{controller.fd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  };

  qtWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(NoteQtWarning);
  QString question;
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->button(QMessageBox::No)) return;
    question = box->text();
    timer->stop();
    box->button(QMessageBox::No)->click();
  });
  timer->start(5);
  PickFromContextMenu(dialog, QStringLiteral("&Find Camera..."));
  QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 10000);
  QVERIFY2(question.startsWith(QStringLiteral("1 camera answered at 38400 baud")),
           qPrintable(question));
  qInstallMessageHandler(previous);
  QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.join('\n')));
  QVERIFY(dialog.share().server());
  QVERIFY(dialog.share().server()->lineAttached());

  camera->ClearReceived();
  controller.Send(pelmar::testing::Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, 5));
  QTRY_VERIFY_WITH_TIMEOUT(answered(), 3000);
  QCOMPARE(controller.Receive(std::chrono::milliseconds(0)),
           std::make_optional(pelmar::testing::Reply({0x90, 0x41, 0xFF}, 5)));
  QTRY_VERIFY_WITH_TIMEOUT(answered(), 3000);
  QCOMPARE(controller.Receive(std::chrono::milliseconds(0)),
           std::make_optional(pelmar::testing::Reply({0x90, 0x51, 0xFF}, 5)));
  const std::vector<pelmar::sim::Bytes> expected{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}};
  QCOMPARE(camera->Received(), expected);
}

namespace {

// The texts of the context menu's items as it opens now, and whether each
// can be picked.
std::vector<std::pair<QString, bool>> ContextMenuItems(CPelmarDlg& dialog) {
  std::vector<std::pair<QString, bool>> items;
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    timer->stop();
    timer->deleteLater();
    for (QAction* action : menu->actions()) items.emplace_back(action->text(), action->isEnabled());
    menu->close();
  });
  timer->start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                          dialog.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&dialog, &event);
  return items;
}

// The port of a listening text such as "udp:127.0.0.1:5000".
int PortOf(const std::string& listening) {
  return std::stoi(listening.substr(listening.rfind(':') + 1));
}

// The next datagram `controller` gets within three seconds, served by the
// window's own event loop meanwhile.
std::optional<pelmar::testing::ShareBytes> NextReply(pelmar::testing::Controller& controller) {
  std::optional<pelmar::testing::ShareBytes> reply;
  const bool came = QTest::qWaitFor(
      [&] {
        pollfd entry{controller.fd(), POLLIN, 0};
        if (::poll(&entry, 1, 0) > 0) reply = controller.Receive(std::chrono::milliseconds(0));
        return reply.has_value();
      },
      3000);
  return came ? reply : std::nullopt;
}

// Whether `controller` gets `expected` back for what it sends.
bool ServedThrough(pelmar::testing::Controller& controller, const pelmar::sim::Bytes& sent,
                   const pelmar::sim::Bytes& expected) {
  controller.Send(sent);
  return NextReply(controller) == expected;
}

// A UDP port on the loopback that this test holds, as another program would.
class HeldUdpPort {
 public:
  HeldUdpPort() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~HeldUdpPort() { ::close(socket_); }
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;
  std::uint16_t port = 0;

 private:
  int socket_;
};

}  // namespace

// Where the window shares: pelmar-cli's --share-... options on its command
// line, refused with their own reasons when wrong; a port another program
// holds is said in the box as ever, which offers any free one instead; and
// while it shares the menu says where, beneath the item.
void WindowTest::shareOptionsAndTheBoxChooseThePortAndTheMenuSaysWhere() {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    const char* error;  // empty: taken
  };
  const Case cases[] = {
      {"none: the defaults", {"--demo"}, ""},
      {"ports of any form, 0 for any free one",
       {"--share-udp", "0", "--share", "--share-tcp", "0"},
       ""},
      {"a port that is none", {"--share-udp", "52381x"}, "--share-udp takes a port number"},
      {"a value missing", {"--share", "--share-tcp"}, "--share-tcp needs a value"},
      {"an allow rule on the loopback", {"--share-allow", "192.168.1.7"}, "--share-allow is for"},
  };
  pelmar::share::ShareSettings chosen;
  for (const Case& c : cases) {
    std::vector<char*> args;
    for (const char* arg : c.args) args.push_back(const_cast<char*>(arg));
    std::string error;
    const std::optional<pelmar::share::ShareSettings> settings =
        pelmar::panel::WindowShareSettings(args, error);
    QVERIFY2(settings.has_value() == (*c.error == '\0'), c.name);
    QVERIFY2(error.rfind(c.error, 0) == 0, qPrintable(QString::fromStdString(error)));
    if (settings && c.args.size() > 1) chosen = *settings;
  }
  QCOMPARE(chosen.udpPort, std::uint16_t{0});
  QCOMPARE(chosen.tcpPort, std::make_optional(std::uint16_t{0}));

  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  const QString item = QStringLiteral("Share Camera on the &Network");
  const pelmar::sim::Bytes powerOn =
      pelmar::testing::Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, 5);
  const pelmar::sim::Bytes reset = pelmar::testing::Encapsulated(0x0200, {0x01}, 0);

  // As the command line chose: the menu names each port the system gave.
  dialog.share().SetSettings(chosen);
  PickFromContextMenu(dialog, item);
  QVERIFY(dialog.share().checked());
  const std::vector<std::string> places = dialog.share().server()->ListeningTexts();
  QCOMPARE(places.size(), std::size_t{2});
  QCOMPARE(places[0].rfind("udp:127.0.0.1:", 0), std::size_t{0});
  QCOMPARE(places[1].rfind("tcp:127.0.0.1:", 0), std::size_t{0});
  const QString where = QString::fromStdString("Sharing on " + places[0] + ", " + places[1]);
  std::vector<std::pair<QString, bool>> items = ContextMenuItems(dialog);
  const auto shareAt = std::find_if(items.begin(), items.end(),
                                    [&](const auto& entry) { return entry.first == item; });
  QVERIFY(shareAt != items.end() && shareAt + 1 != items.end());
  QCOMPARE(*(shareAt + 1), std::make_pair(where, false));
  {
    pelmar::testing::Controller controller(PortOf(places[0]));
    QVERIFY(ServedThrough(controller, powerOn, pelmar::testing::Reply({0x90, 0x41, 0xFF}, 5)));
  }
  PickFromContextMenu(dialog, item);
  QVERIFY(!dialog.share().checked());
  items = ContextMenuItems(dialog);
  QVERIFY(std::none_of(items.begin(), items.end(),
                       [](const auto& entry) { return entry.first.startsWith("Sharing on"); }));

  // A held port: the box keeps its words and its OK, which leaves the item
  // unchecked; its offer shares on another port, which the menu names.
  const HeldUdpPort held;
  pelmar::share::ShareSettings taken;
  taken.udpPort = held.port;
  dialog.share().SetSettings(taken);
  const QString refused = QStringLiteral(
                              "Pelmar cannot listen for controllers on udp:127.0.0.1:%1: Address "
                              "already in use")
                              .arg(held.port);
  for (const bool takeOffer : {false, true}) {
    QString text;
    QStringList buttons;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      answer.stop();
      text = box->text();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      if (takeOffer) {
        box->findChild<QAbstractButton*>(QStringLiteral("offer"))->click();
      } else {
        box->button(QMessageBox::Ok)->click();
      }
    });
    answer.start(10);
    PickFromContextMenu(dialog, item);
    QCOMPARE(text, refused);
    QVERIFY2(buttons.contains(QStringLiteral("Share on Any Free Port")),
             qPrintable(buttons.join(",")));
    QVERIFY(buttons.contains(QStringLiteral("OK")));
    QCOMPARE(dialog.share().checked(), takeOffer);
  }
  const std::string other = dialog.share().server()->ListeningTexts().at(0);
  QVERIFY(PortOf(other) != held.port);
  items = ContextMenuItems(dialog);
  QVERIFY(std::find(items.begin(), items.end(),
                    std::make_pair(QString::fromStdString("Sharing on " + other), false)) !=
          items.end());
  pelmar::testing::Controller controller(PortOf(other));
  QVERIFY(ServedThrough(controller, reset, pelmar::testing::Encapsulated(0x0201, {0x01}, 0)));
}

// The camera pulled out while a controller uses it: no box comes up, so
// that nothing waits on the operator; a sequence reset is answered while it
// is gone, and once the device is back the window opens it again by itself
// and the controller's commands reach the camera. The traffic view shows
// the loss.
void WindowTest::aPulledCameraWhileSharedRaisesNoBoxAndIsServedOnceBack() {
  QTemporaryDir folder;
  const std::string link = folder.path().toStdString() + "/camera";
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{}, link);
  pelmar::testing::TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.SetDeviceFolders({folder.path()});
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QStringList boxes;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  watch.start(10);
  dialog.OpenPortAndLoad(link, file.path());
  pelmar::share::ShareSettings settings;
  settings.udpPort = 0;
  dialog.share().SetSettings(settings);
  PickFromContextMenu(dialog, QStringLiteral("Share Camera on the &Network"));
  QVERIFY(dialog.share().checked());
  dialog.ShowTraffic();
  pelmar::testing::Controller controller(PortOf(dialog.share().server()->ListeningTexts().at(0)));
  const pelmar::sim::Bytes zoom{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
  QVERIFY(ServedThrough(controller, pelmar::testing::Encapsulated(0x0100, zoom, 1),
                        pelmar::testing::Reply({0x90, 0x41, 0xFF}, 1)));
  QCOMPARE(NextReply(controller),
           std::make_optional(pelmar::testing::Reply({0x90, 0x51, 0xFF}, 1)));

  camera->Disconnect();
  QTRY_VERIFY_WITH_TIMEOUT(dialog.station().lostPort.deviceGone(), 5000);
  QVERIFY(ServedThrough(controller, pelmar::testing::Encapsulated(0x0200, {0x01}, 0),
                        pelmar::testing::Encapsulated(0x0201, {0x01}, 0)));
  QVERIFY(dialog.share().checked());
  QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(" | ")));
  QTreeWidget* lines = dialog.trafficWindow()->lines();
  bool goneShown = false;
  for (int row = 0; row < lines->topLevelItemCount(); ++row) {
    for (int c = 0; c < lines->columnCount(); ++c) {
      goneShown |= lines->topLevelItem(row)->text(c).contains(QStringLiteral("is gone"));
    }
  }
  QVERIFY(goneShown);

  camera = std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{}, link);
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.station().lostPort.deviceGone(), 5000);
  QVERIFY(ServedThrough(controller, pelmar::testing::Encapsulated(0x0100, zoom, 2),
                        pelmar::testing::Reply({0x90, 0x41, 0xFF}, 2)));
  QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(" | ")));
  QCOMPARE(camera->Received(), std::vector<pelmar::sim::Bytes>{zoom});
}

void WindowTest::trafficWindowOpensFromMenuAndShortcut() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QVERIFY(!dialog.trafficWindow());
  PickFromContextMenu(dialog, QStringLiteral("&Traffic"));
  QVERIFY(dialog.trafficWindow() && dialog.trafficWindow()->isVisible());
  QVERIFY2(!dialog.trafficWindow()->isModal(), "the panel stays usable beside it");
  dialog.trafficWindow()->close();
  QVERIFY(!dialog.trafficWindow()->isVisible());

  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
  QVERIFY(dialog.trafficWindow()->isVisible());
  QVERIFY2(dialog.isVisible(), "the shortcut does not end the panel");
}

void WindowTest::trafficWindowShowsEachExchangeOnceTheActionEnds() {
  using pelmar::qt::TrafficWindow;
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
  camera->RefuseInquiry({0x04, 0x4C});
  const pelmar::testing::ScopedExtraPort port(kTestPort, camera->devicePath());
  pelmar::testing::TempFile file(
      "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
      "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  dialog.findChild<QCheckBox*>("ctl1057")->click();  // Reply Support
  dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
  dialog.ShowTraffic();
  TrafficWindow* traffic = dialog.trafficWindow();
  QTreeWidget* lines = traffic->lines();
  QCOMPARE(lines->topLevelItemCount(), 0);

  dialog.findChild<QPushButton*>("ctl1058")->click();  // button 1: Power On
  auto column = [&](int row, int c) { return lines->topLevelItem(row)->text(c); };
  QCOMPARE(lines->topLevelItemCount(), 3);
  QCOMPARE(column(0, TrafficWindow::kDirectionColumn), QStringLiteral("out"));
  QCOMPARE(column(0, TrafficWindow::kHexColumn), QStringLiteral("81 01 04 00 02 FF"));
  QVERIFY(column(0, TrafficWindow::kWordsColumn).startsWith("button 1 \"Power On\" command"));
  QCOMPARE(column(1, TrafficWindow::kHexColumn), QStringLiteral("90 41 FF"));
  QVERIFY(column(1, TrafficWindow::kWordsColumn).startsWith("ACK socket 1"));
  QCOMPARE(column(2, TrafficWindow::kHexColumn), QStringLiteral("90 51 FF"));
  QCOMPARE(column(2, TrafficWindow::kFaultColumn), QString());

  // The camera refuses the Gain inquiry: the sweep's reply is marked.
  AnswerNextModal([](QWidget*) {});
  dialog.findChild<QPushButton*>("ctl1055")->click();  // Connect
  QCOMPARE(lines->topLevelItemCount(), 5);
  QCOMPARE(column(4, TrafficWindow::kHexColumn), QStringLiteral("90 60 02 FF"));
  QVERIFY(column(4, TrafficWindow::kWordsColumn).startsWith("Error 02: Syntax Error"));
  QCOMPARE(column(4, TrafficWindow::kFaultColumn), QStringLiteral("!"));

  // Closed, it keeps recording; shown again, it has caught up.
  traffic->close();
  dialog.findChild<QPushButton*>("ctl1058")->click();
  dialog.ShowTraffic();
  QCOMPARE(lines->topLevelItemCount(), 8);

  // Copy takes the selected lines, or all of them when none is selected.
  traffic->findChild<QPushButton*>("trafficCopy")->click();
  QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 8);
  lines->topLevelItem(4)->setSelected(true);
  traffic->findChild<QPushButton*>("trafficCopy")->click();
  QVERIFY2(QApplication::clipboard()->text().contains(QStringLiteral("90 60 02 FF\tError 02")),
           qPrintable(QApplication::clipboard()->text()));
  QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 1);

  pelmar::testing::TempFile saved("");
  traffic->SetSaveChooser([&] { return QString::fromStdString(saved.path()); });
  traffic->findChild<QPushButton*>("trafficSave")->click();
  QFile text(QString::fromStdString(saved.path()));
  QVERIFY(text.open(QIODevice::ReadOnly));
  const QList<QByteArray> savedLines = text.readAll().split('\n');
  // A heading, six records (three exchanges), and the final line end.
  QCOMPARE(savedLines.size(), 8);
  QVERIFY(savedLines[0].startsWith("# wall-clock"));
  QCOMPARE(savedLines[1].split('\t').size(), 10);
  QCOMPARE(savedLines[1].split('\t')[5], QByteArray("81 01 04 00 02 FF"));
  QCOMPARE(savedLines[1].split('\t')[7], QByteArray());
  QCOMPARE(savedLines[4].split('\t')[6], QByteArray("error"));
  QCOMPARE(savedLines[4].split('\t')[7], QByteArray("!"));

  traffic->findChild<QPushButton*>("trafficClear")->click();
  QCOMPARE(lines->topLevelItemCount(), 0);
  QCOMPARE(dialog.panel().link().log().size(), std::size_t{0});

  // More records than the ring holds: the oldest drop out, and the window
  // says how many.
  pelmar::link::ExchangeLog& log = dialog.panel().link().log();
  const std::size_t extra = 3;
  for (std::size_t i = 0; i < pelmar::link::ExchangeLog::kCapacity + extra; ++i) {
    log.Append(pelmar::link::ExchangeRecord::Clock::now())->length = 0;
  }
  traffic->Refresh();
  QVERIFY2(traffic->statusText().contains(QStringLiteral("3 older ones dropped")),
           qPrintable(traffic->statusText()));

  // The view follows the newest line, unless the operator has scrolled up.
  QScrollBar* bar = lines->verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
  bar->setValue(0);
  log.Append(pelmar::link::ExchangeRecord::Clock::now())->length = 0;
  traffic->Refresh();
  QCOMPARE(bar->value(), 0);
}

// The file chooser belongs to the panel, modal over it: one chooser at a
// time, and cancelling it loads nothing.
void WindowTest::fileChooserBelongsToThePanel() {
  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  bool chooser = false;
  QWidget* owner = nullptr;
  AnswerNextModal([&](QWidget* modal) {
    chooser = qobject_cast<QFileDialog*>(modal) != nullptr;
    owner = modal->parentWidget();
  });
  dialog.findChild<QPushButton*>(QStringLiteral("ctl1003"))->click();  // "..."
  QVERIFY(chooser);
  QCOMPARE(owner, static_cast<QWidget*>(&dialog));
  QCOMPARE(dialog.panel().table().sliderCount, 0);
  QCOMPARE(dialog.GetControlText(pelmar::panel::kFileNameBox), std::string());
}

void WindowTest::saveAsTextThatFailsKeepsTheOldFile_data() {
  QTest::addColumn<bool>("fullDisk");
  QTest::addColumn<QString>("reason");
  QTest::newRow("a full disk") << true << QStringLiteral("No space left on device");
  QTest::newRow("past the file size limit") << false << QStringLiteral("File too large");
}

// The text is written beside the old file and replaces it only when whole; a
// write that fails leaves the old file, no half-written one beside it, and a
// box that gives the system's reason.
void WindowTest::saveAsTextThatFailsKeepsTheOldFile() {
  QFETCH(bool, fullDisk);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  struct Unmount {
    QString path;
    ~Unmount() {
      if (!path.isEmpty()) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
  } unmount;
  if (fullDisk) {
    // A small filesystem of the test's own, in a mount namespace of the
    // test's own: nothing of it outlives the process, whatever happens.
    if (::geteuid() != 0) QSKIP("a filesystem of the test's own needs root");
    // A container or a packager's chroot may refuse a namespace, and in a
    // chroot "/" is no mount point, so its mounts cannot be made private:
    // there the test cannot keep its filesystem to itself, and skips.
    if (::unshare(CLONE_NEWNS) != 0) {
      const QByteArray why = std::strerror(errno);
      QSKIP(qPrintable("no mount namespace of the test's own here: " + why));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      const QByteArray why = std::strerror(errno);
      QSKIP(
          qPrintable("the mounts cannot be made private here (in a chroot / is no mount "
                     "point): " +
                     why));
    }
    QVERIFY(::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") ==
            0);
    unmount.path = dir.path();
  }
  const QString target = dir.filePath(QStringLiteral("traffic.txt"));
  {
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write("old traffic\n"), qint64(12));
  }
  if (fullDisk) {
    QFile filler(dir.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
  }

  CPelmarDlg dialog;
  pelmar::link::ExchangeLog& log = dialog.panel().link().log();
  for (int i = 0; i < 50; ++i) log.Append(pelmar::link::ExchangeRecord::Clock::now())->length = 0;
  dialog.ShowTraffic();
  QString text;
  AnswerNextModal([&](QWidget* modal) { text = qobject_cast<QMessageBox*>(modal)->text(); });
  bool saved = true;
  if (fullDisk) {
    saved = dialog.trafficWindow()->SaveAs(target);
  } else {
    const pelmar::testing::ScopedFileSizeLimit limit(64);
    QVERIFY(limit.set());
    saved = dialog.trafficWindow()->SaveAs(target);
  }
  QVERIFY2(!saved, qPrintable(QString::number(QFileInfo(target).size()) +
                              QStringLiteral(" bytes; ") + text));
  QVERIFY2(text.endsWith(reason), qPrintable(text));
  QFile old(target);
  QVERIFY(old.open(QIODevice::ReadOnly));
  QCOMPARE(old.readAll(), QByteArray("old traffic\n"));
  QStringList expected{QStringLiteral("traffic.txt")};
  if (fullDisk) expected << QStringLiteral("filler");
  expected.sort();
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void WindowTest::savesFollowLinksAndRefuseWhatIsNoFile_data() {
  QTest::addColumn<bool>("report");
  QTest::addColumn<bool>("toAPipe");
  QTest::newRow("Save as Text through a link") << false << false;
  QTest::newRow("Save as Text to a named pipe") << false << true;
  QTest::newRow("Save Camera Report through a link") << true << false;
  QTest::newRow("Save Camera Report to a named pipe") << true << true;
}

// Both saves write the file a link leads to and keep the link; a named pipe
// (what /dev/null is to a save: no file) is refused with a box and stays.
void WindowTest::savesFollowLinksAndRefuseWhatIsNoFile() {
  QFETCH(bool, report);
  QFETCH(bool, toAPipe);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("target.txt"));
  const QString link = dir.filePath(QStringLiteral("saved.txt"));
  const QString pipe = dir.filePath(QStringLiteral("pipe"));
  {
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write("old\n"), qint64(4));
  }
  QVERIFY(QFile::link(QStringLiteral("target.txt"), link));
  QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString path = toAPipe ? pipe : link;

  CPelmarDlg dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  // Answers a box if one comes up, and stops with the test.
  QString box;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box = modal->text();
      modal->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(10);
  if (report) {
    dialog.SetReportChooser([&] { return path; });
    PickFromContextMenu(dialog, QStringLiteral("Save Camera &Report"));
  } else {
    dialog.panel().link().log().Append(pelmar::link::ExchangeRecord::Clock::now());
    dialog.ShowTraffic();
    pelmar::qt::TrafficWindow* traffic = dialog.trafficWindow();
    traffic->SetSaveChooser([&] { return path; });
    traffic->findChild<QPushButton*>("trafficSave")->click();
  }

  struct stat status {};
  QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
  QVERIFY(S_ISFIFO(status.st_mode));
  QCOMPARE(QFileInfo(link).symLinkTarget(), target);
  QFile written(target);
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QByteArray text = written.readAll();
  if (toAPipe) {
    QCOMPARE(box, QStringLiteral("Cannot save %1:\n%1 is a named pipe, not a regular file "
                                 "(Operation not supported)")
                      .arg(pipe));
    QCOMPARE(text, QByteArray("old\n"));
  } else {
    QCOMPARE(box, QString());
    QVERIFY2(text.startsWith(report ? "Pelmar\n------\n" : "# wall-clock"), text.constData());
  }
  QCOMPARE(QDir(dir.path())
               .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDir::Name),
           (QStringList{QStringLiteral("pipe"), QStringLiteral("saved.txt"),
                        QStringLiteral("target.txt")}));
}

namespace {

using pelmar::panel::ActionId;

// The Qt window as the scenario table drives it: every call into the window
// is here, so that a change of the window's API is mended in one place.
class QtWindowDriver final : public pelmar::testing::WindowDriver {
 public:
  QtWindowDriver() {
    // Every box the window brings up is read and answered as it comes.
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        chooser_.found = true;
        chooser_.title = chooser->windowTitle().toStdString();
        chooser_.folder = chooser->directory().absolutePath().toStdString();
        // The name alone where it is offered in the folder it starts in.
        const QStringList chosen = chooser->selectedFiles();
        const QFileInfo offered(chosen.value(0));
        chooser_.name = (offered.absolutePath() == chooser->directory().absolutePath()
                             ? offered.fileName()
                             : chosen.join(QLatin1Char('|')))
                            .toStdString();
        chooser->reject();
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        QAbstractButton* no = box->button(QMessageBox::No);
        questions_.push_back({box->text().toStdString(), true, box->windowTitle().toStdString(),
                              box->icon() == QMessageBox::Question,
                              no != nullptr && box->buttons().size() == 2});
        (answerYes_ || !no ? yes : no)->click();
        return;
      }
      shown_.push_back(
          {box->text().toStdString(), box->windowTitle().toStdString(), IconOf(box->icon())});
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    boxWatch_.start(10);
    // The search's progress box names each step for as long as it takes.
    QObject::connect(&progressWatch_, &QTimer::timeout, [this] {
      auto* progress = dialog_.findChild<QProgressDialog*>(QStringLiteral("findCameraProgress"));
      if (!progress || !progress->isVisible()) return;
      const std::string step = progress->labelText().toStdString();
      if (std::find(steps_.begin(), steps_.end(), step) == steps_.end()) steps_.push_back(step);
    });
    progressWatch_.start(5);
    dialog_.show();
  }
  ~QtWindowDriver() override {
    dialog_.panel().link().port().Close();
    if (oldHome_) qputenv("HOME", *oldHome_);
  }
  bool Ready() { return QTest::qWaitForWindowActive(&dialog_); }
  CPelmarDlg& dialog() { return dialog_; }

  void SetText(int id, const std::string& text) override {
    const QString shown = QString::fromStdString(text);
    if (auto* combo = qobject_cast<QComboBox*>(dialog_.Control(id))) {
      combo->setEditText(shown);
    } else if (auto* edit = qobject_cast<QLineEdit*>(dialog_.Control(id))) {
      edit->setText(shown);
    }
  }
  void Click(int id) override { static_cast<QAbstractButton*>(dialog_.Control(id))->click(); }
  void Pick(ActionId item) override {
    WithItem(item, [](QAction* action) { action->trigger(); });
  }
  void Escape() override { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }
  void OpenCameraAndLoad() override {
    camera_ = std::make_unique<pelmar::sim::VirtualCamera>();
    pelmar::sim::SeedDemoCamera(*camera_);
    port_.emplace(kTestPort, camera_->devicePath());
    dialog_.OpenPortAndLoad(std::to_string(kTestPort),
                            PELMAR_SOURCE_DIR "/examples/ptz-camera.csv");
  }
  std::string LoadMissingFile() override {
    // Under a folder of this driver's own, where nobody can have made it.
    const std::string path = folder_.path().toStdString() + "/missing/x.csv";
    dialog_.SetFileChooser([path](auto) { return path; });
    Click(pelmar::panel::kBrowseButton);
    return path;
  }
  void ClearTraffic() override {
    dialog_.trafficWindow()->findChild<QPushButton*>(QStringLiteral("trafficClear"))->click();
  }
  void StartFailingDemo(const std::string& reason) override {
    const pelmar::sim::DemoStart started = pelmar::sim::StartDemoWith(
        [reason]() -> std::unique_ptr<pelmar::sim::Demo> { throw std::runtime_error(reason); });
    pelmar::qt::PresentDemo(dialog_, started);
  }
  void OpenChainAndLoad(int cameras) override {
    auto camera = std::make_unique<pelmar::sim::VirtualCamera>();
    camera->MakeChain(cameras);
    OpenAndLoad(std::move(camera));
  }
  bool HasSerialCamera() override { return true; }
  void OpenSerialCameraAndLoad() override {
    OpenAndLoad(std::make_unique<pelmar::sim::VirtualCamera>());
  }
  void ShareOnAnyFreePort() override {
    pelmar::share::ShareSettings settings;
    settings.udpPort = 0;
    dialog_.share().SetSettings(settings);
  }
  std::vector<std::string> SharePlaces() override {
    return dialog_.share().server() ? dialog_.share().server()->ListeningTexts()
                                    : std::vector<std::string>{};
  }
  void NetworkChange() override {
    if (!camera_) return;
    camera_->SendNetworkChange();
    dialog_.panel().link().port().WaitForInput(std::chrono::steady_clock::now() + kEventWait);
  }
  void AnswerQuestions(bool yes) override { answerYes_ = yes; }
  pelmar::testing::CameraToFind PutCameraToFind() override {
    camera_ =
        std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{.lineSpeed = 38400});
    port_.emplace(kTestPort, camera_->devicePath());
    SetText(pelmar::panel::kPortBox, std::to_string(kTestPort));
    return {"38400 baud", pelmar::panel::kSpeedBox, "38400", "Trying 9600 baud..."};
  }

  std::string Text(int id) override { return dialog_.GetControlText(id); }
  bool Enabled(int id) override { return dialog_.Control(id)->isEnabled(); }
  bool Checked(int id) override { return dialog_.IsChecked(id); }
  int TrackbarPosition(int id) override { return Slider(id)->value(); }
  int TrackbarMaximum(int id) override { return Slider(id)->maximum(); }
  std::vector<std::string> Entries(int id) override {
    auto* combo = qobject_cast<QComboBox*>(dialog_.Control(id));
    std::vector<std::string> entries;
    for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i).toStdString());
    return entries;
  }
  std::vector<pelmar::testing::ShownBox> Boxes() override { return shown_; }
  std::vector<pelmar::testing::TrafficLine> Traffic() override {
    using pelmar::qt::TrafficWindow;
    std::vector<pelmar::testing::TrafficLine> lines;
    if (!dialog_.trafficWindow()) return lines;
    QTreeWidget* tree = dialog_.trafficWindow()->lines();
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* line = tree->topLevelItem(row);
      lines.push_back({line->text(TrafficWindow::kFaultColumn).toStdString(),
                       line->text(TrafficWindow::kDirectionColumn).toStdString(),
                       line->text(TrafficWindow::kHexColumn).toStdString(),
                       line->text(TrafficWindow::kWordsColumn).toStdString()});
    }
    return lines;
  }
  std::string TrafficStatus() override {
    return dialog_.trafficWindow() ? dialog_.trafficWindow()->statusText().toStdString() : "";
  }
  std::size_t MessagesTheCameraGot() override { return camera_ ? camera_->Received().size() : 0; }
  bool PortOpen() override { return dialog_.panel().link().port().IsOpen(); }
  std::vector<pelmar::testing::ShownQuestion> Questions() override { return questions_; }
  std::optional<bool> MenuChecked(ActionId item) override {
    std::optional<bool> checked;
    WithItem(item, [&](QAction* action) {
      if (action->isCheckable()) checked = action->isChecked();
    });
    return checked;
  }
  std::optional<std::pair<std::string, bool>> MenuText(ActionId item) override {
    std::optional<std::pair<std::string, bool>> shown;
    WithItem(item, [&](QAction* action) {
      shown.emplace(action->text().toStdString(), action->isEnabled());
    });
    return shown;
  }

  std::vector<pelmar::testing::Message> ChainGot() override {
    return camera_ ? camera_->Received() : std::vector<pelmar::testing::Message>{};
  }
  std::optional<std::vector<std::string>> SearchSteps() override { return steps_; }
  // A home of the driver's own, whose files it can tell.
  // Every chooser that comes up is read and cancelled, whatever its title.
  void CancelSaveChooser(const std::string&) override {
    if (!oldHome_) oldHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_.path()));
  }
  void SaveTraffic() override {
    if (dialog_.trafficWindow()) {
      dialog_.trafficWindow()->findChild<QPushButton*>(QStringLiteral("trafficSave"))->click();
    }
  }
  pelmar::testing::ShownChooser SaveChooser() override { return chooser_; }
  std::string ChooseReportFile() override {
    report_.emplace("old report\n", "report.txt");
    const QString path = QString::fromStdString(report_->path());
    dialog_.SetReportChooser([path] { return path; });
    return report_->path();
  }
  // Beneath the report file, as if it were a folder.
  pelmar::testing::UnwritableFile ChooseUnwritableReportFile() override {
    const std::string path = (report_ ? report_->path() : folder_.path().toStdString()) + "/x.txt";
    dialog_.SetReportChooser([path] { return QString::fromStdString(path); });
    return {path, "Not a directory"};
  }
  std::string ReportText() override {
    if (!report_) return {};
    QFile file(QString::fromStdString(report_->path()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }
  std::string LineEnd() override { return "\n"; }
  std::string SystemName() override {
    utsname names{};
    return ::uname(&names) == 0 ? names.sysname : "";
  }
  bool CameraOnTheNetwork() override { return false; }
  bool IsOperatorsFolder(const std::string& folder) override {
    return QString::fromStdString(folder) == QDir(home_.path()).absolutePath();
  }
  std::optional<std::vector<std::string>> FilesInOperatorsFolder() override {
    std::vector<std::string> files;
    for (const QString& name : QDir(home_.path()).entryList(QDir::Files)) {
      files.push_back(name.toStdString());
    }
    return files;
  }
  bool SearchProgressUp() override {
    auto* progress = dialog_.findChild<QProgressDialog*>(QStringLiteral("findCameraProgress"));
    return (progress && progress->isVisible()) || !dialog_.isEnabled();
  }
  pelmar::testing::RunEnd End() {
    if (dialog_.isVisible()) return pelmar::testing::RunEnd::Open;
    return dialog_.result() == QDialog::Accepted ? pelmar::testing::RunEnd::Ok
                                                 : pelmar::testing::RunEnd::Cancel;
  }

  pelmar::testing::ShownControl Show(const pelmar::layout::ControlTemplate& control) override {
    pelmar::testing::ShownControl shown;
    QWidget* widget = FindControl(dialog_, control.id, QString::fromUtf8(control.caption));
    if (!widget) return shown;
    shown.found = true;
    shown.kindMatches = widget->inherits(QtClassOf(control.kind));
    if (control.id != 0) {
      shown.caption = dialog_.GetControlText(control.id);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      shown.caption = label->text().toStdString();
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
      shown.caption = frame->title().toStdString();
    }
    shown.visible = widget->isVisibleTo(&dialog_);
    const QRect g = widget->geometry();
    shown.x = g.x();
    shown.y = g.y();
    shown.width = g.width();
    shown.height = g.height();
    return shown;
  }
  pelmar::testing::PixelRect Expected(const pelmar::layout::ControlTemplate& control) override {
    const QRect r =
        dialog_.dialogUnits().ToPixels(control.x, control.y, control.width, control.height);
    return {r.x(), r.y(), r.width(), r.height()};
  }

 private:
  static pelmar::model::MessageIcon IconOf(QMessageBox::Icon icon) {
    switch (icon) {
      case QMessageBox::Critical:
        return pelmar::model::MessageIcon::Error;
      case QMessageBox::Warning:
        return pelmar::model::MessageIcon::Warning;
      case QMessageBox::Information:
        return pelmar::model::MessageIcon::Information;
      default:
        return pelmar::model::MessageIcon::None;
    }
  }
  // A camera of the driver's own on its pty, with a file of one command button.
  void OpenAndLoad(std::unique_ptr<pelmar::sim::VirtualCamera> camera) {
    camera_ = std::move(camera);
    port_.emplace(kTestPort, camera_->devicePath());
    file_.emplace("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    dialog_.OpenPortAndLoad(std::to_string(kTestPort), file_->path());
  }
  // Opens the window's menu as a right click does and hands `use` the item
  // of the action, which the window names as the action table does; none
  // when it is off the menu.
  void WithItem(ActionId item, const std::function<void(QAction*)>& use) {
    const std::string_view name = pelmar::panel::Action(item).name;
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // Ends with the call, whether the menu came or not.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      timer.stop();
      QAction* found = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->objectName() == wanted) found = action;
      }
      menu->close();
      if (found) use(found);
    });
    timer.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            dialog_.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&dialog_, &event);
  }
  static const char* QtClassOf(pelmar::layout::ControlKind kind) {
    using K = pelmar::layout::ControlKind;
    switch (kind) {
      case K::PortCombo:
      case K::SpeedCombo:
      case K::AddressCombo:
        return "QComboBox";
      case K::EditBox:
      case K::ReadOnlyEditBox:
        return "QLineEdit";
      case K::Trackbar:
        return "QSlider";
      case K::GroupBox:
        return "QGroupBox";
      case K::CheckBox:
        return "QCheckBox";
      case K::PushButton:
      case K::DefaultPushButton:
        return "QPushButton";
      default:
        return "QLabel";
    }
  }
  QSlider* Slider(int id) { return qobject_cast<QSlider*>(dialog_.Control(id)); }

  // The camera goes after the window's port, and the window before its boxes' watch.
  std::unique_ptr<pelmar::sim::VirtualCamera> camera_;
  std::optional<pelmar::testing::ScopedExtraPort> port_;
  std::optional<pelmar::testing::TempFile> file_;
  std::optional<pelmar::testing::TempFile> report_;
  QTemporaryDir folder_;
  QTemporaryDir home_;
  std::optional<QByteArray> oldHome_;
  pelmar::testing::ShownChooser chooser_;
  QTimer boxWatch_;
  QTimer progressWatch_;
  std::vector<std::string> steps_;
  std::vector<pelmar::testing::ShownBox> shown_;
  std::vector<pelmar::testing::ShownQuestion> questions_;
  bool answerYes_ = false;
  CPelmarDlg dialog_;
};

}  // namespace

void WindowTest::scenarios_data() {
  QTest::addColumn<int>("index");
  const std::vector<pelmar::testing::WindowScenario>& table = pelmar::testing::WindowScenarios();
  for (std::size_t i = 0; i < table.size(); ++i) {
    QTest::newRow(table[i].name) << static_cast<int>(i);
  }
}

// Each scenario both windows run, driven through this one's driver.
void WindowTest::scenarios() {
  QFETCH(int, index);
  const pelmar::testing::WindowScenario& scenario =
      pelmar::testing::WindowScenarios()[static_cast<std::size_t>(index)];
  QtWindowDriver driver;
  QVERIFY(driver.Ready());
  std::vector<std::string> faults = pelmar::testing::RunScenario(scenario, driver);
  for (std::string& fault : pelmar::testing::CheckEnd(scenario, driver.End())) {
    faults.push_back(std::move(fault));
  }
  std::string said;
  for (const std::string& fault : faults) said += "\n  " + fault;
  QVERIFY2(faults.empty(), said.c_str());
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
