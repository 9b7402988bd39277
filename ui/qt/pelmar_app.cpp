#include "ui/qt/pelmar_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "panel/control_ids.h"
#include "panel/share_options.h"
#include "sim/demo.h"
#include "system/stop_signals.h"
#include "ui/layout/version.h"
#include "ui/qt/pelmar_dlg.h"
#include "ui/qt/stop_signal_watch.h"

namespace pelmar::qt {
namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

void PrintUsage(std::FILE* to = stdout) {
  std::fprintf(
      to,
      "usage: pelmar [--demo] [--fast-replies] [--share] [--share-udp PORT]\n"
      "              [--share-udp-raw PORT] [--share-tcp PORT] [--share-listen ADDRESS]\n"
      "              [--share-allow ADDRESS]... [Qt options]\n"
      "  --demo      start a virtual camera, open it as port 200 and load the example commands;\n"
      "              a second one answers VISCA over IP on loopback, listed in the port box\n"
      "  --fast-replies  end each exchange as soon as the camera has answered, never later\n"
      "              than the fixed 100 ms wait (also in the window's context menu)\n"
      "  --share     share the serial camera with VISCA over IP controllers on this machine\n"
      "              (UDP 52381) once a serial port is open (also in the context menu)\n"
      "%s"
      "  --help      show this text and end\n"
      "  --version   show the version and end\n"
      "Qt's own options (-style, -platform, -reverse and the others) go to Qt.\n"
      "Any other argument is ignored with a warning.\n",
      std::string(panel::kWindowShareOptionsUsage).c_str());
}

// A platform named on the command line (-platform offscreen) needs no
// display from the environment.
bool NamesAPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void PresentDemo(CPelmarDlg& dialog, const sim::DemoStart& demo) {
  if (!demo.failure.empty()) {
    std::fprintf(stderr, "pelmar: the demo camera could not start: %s\n", demo.failure.c_str());
    dialog.ShowMessage(sim::DemoCannotStartText(demo.failure), model::kErrorCaption,
                       model::MessageIcon::Error);
  }
  if (!demo.running) return;
  for (const std::string& offered : demo.running->OfferedPorts()) dialog.OfferPort(offered);
  dialog.OpenPortAndLoad(demo.running->PortToOpen(), demo.running->CommandFile());
  const std::string lines =
      sim::DemoStartLines(dialog.GetControlText(panel::kFileNameBox), *demo.running);
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

bool CPelmarApp::RunPanel(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintUsage();
      return false;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", layout::kVersionText);
      return false;
    }
  }
  // Wrong share options are refused before anything starts, as pelmar-cli
  // refuses them: a camera shared where the operator did not ask is worse
  // than none.
  std::string error;
  const std::optional<share::ShareSettings> shareSettings = panel::WindowShareSettings(
      std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)), error);
  if (!shareSettings) {
    std::fprintf(stderr, "pelmar: %s\n", error.c_str());
    PrintUsage(stderr);
    exitCode_ = 2;
    return false;
  }
  if (!HasDisplay() && !NamesAPlatform(argc, argv)) {
    // The hint names the program as it was started, so that it runs as
    // printed from a build tree as well as installed.
    std::fprintf(stderr,
                 "pelmar: no display found. Pelmar is a desktop window and needs a graphical "
                 "session\n(X11 or Wayland). On a machine without one, try: xvfb-run -a %s "
                 "--demo\n",
                 argv[0]);
    exitCode_ = 1;
    return false;
  }

  // Qt takes its own options out of argv; what is left is ours.
  QApplication application(argc, argv);
  // Before the demo's start, which may run a message box's loop.
  StopSignalWatch stopWatch;
  bool demo = false;
  bool fastReplies = false;
  bool share = false;
  bool exitWhenShown = false;  // for start-up timing and the start-up tests
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else if (std::strcmp(argv[i], "--fast-replies") == 0) {
      fastReplies = true;
    } else if (std::strcmp(argv[i], "--share") == 0) {
      share = true;
    } else if (share::IsShareOption(argv[i])) {
      ++i;  // its value, taken above
    } else if (std::strcmp(argv[i], "--exit-when-shown") == 0) {
      exitWhenShown = true;
    } else {
      // A desktop launcher may pass arguments of its own (a file, a URL);
      // refusing to start over one would leave the operator without a panel.
      std::fprintf(stderr, "pelmar: ignoring unknown argument %s\n", argv[i]);
    }
  }
  // The application's name is the executable's file name without extension.
  QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());

  // Started before the window, so that its first probe lists the demo's
  // port, and declared before it, so that the window (and the port it holds
  // open) goes first.
  sim::DemoStart started;
  if (demo) started = sim::StartDemoWith(sim::StartDemo);
  CPelmarDlg dialog;
  StopSignalWatch::Cover(dialog.panel());
  dialog.panel().SetFastReplies(fastReplies);
  dialog.share().SetSettings(*shareSettings);
  if (demo) PresentDemo(dialog, started);
  if (share) dialog.share().ShareOnceOpen();
  if (exitWhenShown) QTimer::singleShot(0, &dialog, &QDialog::accept);
  // A signal caught while the demo was opening has ended only the loops then running.
  if (system::CaughtStopSignal() == 0) dialog.exec();
  return false;
}

}  // namespace pelmar::qt
