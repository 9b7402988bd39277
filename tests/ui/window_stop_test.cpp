// The window told to stop by a signal in the middle of a "Connect" sweep, run
// offscreen. A program of its own: a stop signal, once caught, stays caught
// for the rest of the process and ends every event loop started after it.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <span>

#include "panel/control_ids.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/scoped_extra_port.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"
#include "system/stop_signals.h"
#include "ui/qt/pelmar_dlg.h"
#include "ui/qt/stop_signal_watch.h"

namespace {

constexpr int kTestPort = 241;

// Counts every message box as it shows, apart for those that show once a
// stop signal has been caught, and answers each with its OK button.
class BoxCounter : public QObject {
 public:
  int beforeStop = 0;
  int afterStop = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show) {
      ++(pelmar::system::CaughtStopSignal() == 0 ? beforeStop : afterStop);
      QPointer<QMessageBox> shown(box);
      QTimer::singleShot(0, box, [shown] {
        if (shown) shown->button(QMessageBox::Ok)->click();
      });
    }
    return false;
  }
};

}  // namespace

class WindowStopTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aStopSignalEndsASweepBetweenTwoExchanges();
};

// The signal comes while the third of six exchanges waits for a camera that
// never answers: the run ends there, as soon as the window's loop sees the
// signal, and the box that exchange would have shown never shows.
void WindowStopTest::aStopSignalEndsASweepBetweenTwoExchanges() {
  using pelmar::qt::StopSignalWatch;
  StopSignalWatch watch;
  constexpr std::size_t kStopAt = 3;
  std::atomic<std::size_t> taken{0};
  pelmar::sim::VirtualCamera camera(1, {pelmar::sim::ReplyStyle::Silent});
  camera.SetTrafficObserver([&](bool toCamera, std::span<const std::uint8_t>) {
    if (toCamera && ++taken == kStopAt) ::kill(::getpid(), SIGTERM);
  });
  const pelmar::testing::ScopedExtraPort extraPort(kTestPort, camera.devicePath());
  pelmar::testing::TempFile file(pelmar::testing::kSixSlidersCommandFile);
  BoxCounter boxes;
  qApp->installEventFilter(&boxes);
  {
    pelmar::qt::CPelmarDlg dialog;
    StopSignalWatch::Cover(dialog.panel());
    dialog.findChild<QCheckBox*>("ctl1057")->click();  // Reply Support
    dialog.OpenPortAndLoad(std::to_string(kTestPort), file.path());
    QVERIFY(dialog.panel().link().port().IsOpen());
    auto* connect = dialog.findChild<QPushButton*>("ctl1055");
    QVERIFY(connect->isEnabled());
    QCOMPARE(boxes.beforeStop, 0);
    // Pressed from inside the window's own run, as the operator would; the
    // run ends only through the signal.
    QTimer::singleShot(0, connect, &QPushButton::click);
    dialog.exec();
    QCOMPARE(pelmar::system::CaughtStopSignal(), SIGTERM);
    QCOMPARE(camera.Received().size(), kStopAt);
    QCOMPARE(boxes.beforeStop, static_cast<int>(kStopAt) - 1);
    QCOMPARE(boxes.afterStop, 0);
    QCOMPARE(QString::fromStdString(dialog.GetControlText(pelmar::panel::kSliderRows[3].nameBox)),
             QStringLiteral("---"));
  }
  qApp->removeEventFilter(&boxes);
}

QTEST_MAIN(WindowStopTest)
#include "window_stop_test.moc"
