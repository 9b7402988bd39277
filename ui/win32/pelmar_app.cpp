#include "ui/win32/pelmar_app.h"

// windows.h before every other system header, which builds on it.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "panel/control_ids.h"
#include "panel/share_options.h"
#include "sim/demo.h"
#include "ui/layout/version.h"
#include "ui/win32/pelmar_dlg.h"

namespace pelmar::win32 {
namespace {

// Whether the stream was given a place (a file, a pipe) by whoever started
// the program.
bool HasOwnOutput(DWORD stream) {
  const HANDLE handle = GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A GUI program has no console of its own; --help and --version answer on
// the one that started it, when there is one. Output sent to a file or a
// pipe stays there.
void UseParentConsole() {
  const bool outputHasPlace = HasOwnOutput(STD_OUTPUT_HANDLE);
  const bool errorsHavePlace = HasOwnOutput(STD_ERROR_HANDLE);
  if (outputHasPlace && errorsHavePlace) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!outputHasPlace) std::freopen("CONOUT$", "w", stdout);
  if (!errorsHavePlace) std::freopen("CONOUT$", "w", stderr);
}

void PrintUsage(std::FILE* to = stdout) {
  std::fprintf(
      to,
      "usage: pelmar [--demo] [--fast-replies] [--share] [--share-udp PORT]\n"
      "              [--share-udp-raw PORT] [--share-tcp PORT] [--share-listen ADDRESS]\n"
      "              [--share-allow ADDRESS]...\n"
      "  --demo      start a virtual camera inside the program, answering VISCA over IP on\n"
      "              127.0.0.1, open it and load the example commands beside pelmar.exe\n"
      "  --fast-replies  end each exchange as soon as the camera has answered, never later than\n"
      "              the fixed 100 ms wait (also on the system menu)\n"
      "  --share     share the serial camera with VISCA over IP controllers on this machine\n"
      "              (UDP 52381) once a serial port is open (also on the system menu)\n"
      "%s"
      "  --help      show this text and end\n"
      "  --version   show the version and end\n",
      std::string(panel::kWindowShareOptionsUsage).c_str());
}

}  // namespace

std::unique_ptr<sim::Demo> StartDemoFor(CPelmarDlg& dialog, const sim::DemoStarter& start) {
  sim::DemoStart started = sim::StartDemoWith(start);
  if (!started.failure.empty()) {
    // The panel still starts, without the demo's camera.
    dialog.ShowMessage(sim::DemoCannotStartText(started.failure), model::kErrorCaption,
                       model::MessageIcon::Error);
  }
  if (started.running) {
    for (const std::string& offered : started.running->OfferedPorts()) dialog.OfferPort(offered);
  }
  return std::move(started.running);
}

bool CPelmarApp::RunPanel(int argc, char** argv) {
  bool exitWhenShown = false;  // for start-up timing and the start-up tests
  bool demo = false;
  bool fastReplies = false;
  bool share = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      UseParentConsole();
      PrintUsage();
      return false;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      UseParentConsole();
      std::printf("%s\n", layout::kVersionText);
      return false;
    }
    if (std::strcmp(argv[i], "--exit-when-shown") == 0) exitWhenShown = true;
    if (std::strcmp(argv[i], "--demo") == 0) demo = true;
    if (std::strcmp(argv[i], "--fast-replies") == 0) fastReplies = true;
    if (std::strcmp(argv[i], "--share") == 0) share = true;
    // Anything else is left alone: a launcher may pass arguments of its own.
  }
  // Wrong share options are refused before anything starts, as pelmar-cli
  // refuses them: a camera shared where the operator did not ask is worse
  // than none.
  std::string error;
  const std::optional<share::ShareSettings> shareSettings = panel::WindowShareSettings(
      std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)), error);
  if (!shareSettings) {
    UseParentConsole();
    std::fprintf(stderr, "pelmar: %s\n", error.c_str());
    PrintUsage(stderr);
    exitCode_ = 2;
    return false;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // Declared before the window, so that the window (and the port it holds
  // open) goes first.
  std::unique_ptr<sim::Demo> running;
  CPelmarDlg dialog;
  dialog.panel().SetFastReplies(fastReplies);
  dialog.share().SetSettings(*shareSettings);
  if (share) dialog.share().ShareOnceOpen();
  if (demo) running = StartDemoFor(dialog, sim::StartDemo);
  dialog.SetAutomation([&](CPelmarDlg& shown) {
    if (running) {
      shown.OpenPortAndLoad(running->PortToOpen(), running->CommandFile());
      const std::string lines =
          sim::DemoStartLines(shown.GetControlText(panel::kFileNameBox), *running);
      std::fputs(lines.c_str(), stdout);
      std::fflush(stdout);
    }
    if (exitWhenShown) shown.End(IDOK);
  });
  if (dialog.DoModal() == -1) exitCode_ = 1;
  return false;
}

}  // namespace pelmar::win32
