#include "tools/cli_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "link/escape_controls.h"
#include "link/trace_line.h"
#include "panel/action_boundary.h"
#include "panel/camera_report.h"
#include "panel/command_file_check.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "system/stop_signals.h"
#include "system/text_file.h"
#include "tools/cli_share.h"
#include "tools/cli_view.h"
#include "tools/cli_wait_port.h"
#include "ui/layout/version.h"

namespace pelmar::tools {
namespace {

using Kind = CliAction::Kind;

// The scripted panel's own words; the panel's actions bring theirs.
constexpr std::array<std::string_view, 14> kKeywords{
    "open", "address",     "reply", "load",  "connect", "press",     "slide",
    "help", "help-button", "show",  "check", "ports",   "wait-port", "wait"};

// The longest pause a script may ask for: an hour.
constexpr double kLongestWait = 3600;

// A number of seconds written in full, "2" or "0.5", above 0 and at most an
// hour.
std::optional<double> Seconds(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0) ||
      value > kLongestWait) {
    return std::nullopt;
  }
  return value;
}

bool IsKeyword(std::string_view word) {
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end() ||
         panel::ActionByWord(word) != nullptr;
}

// "share needs a PORT and a SPEED": what a word without its operands lacks.
std::string NeedsText(const panel::PanelAction& action) {
  std::string text(action.word);
  for (const panel::ActionOperand& operand : action.operands) {
    if (!operand.required) continue;
    text.append(text.size() == action.word.size() ? " needs a " : " and a ").append(operand.name);
  }
  return text;
}

std::optional<int> WholeNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Names, labels and paths come byte for byte from files and the command line,
// tabs and line ends included; escaped, they keep a printed line's columns.
using link::EscapeControls;

// The panel as the window shows it, one tab-separated line per row and button.
void PrintPanel(std::ostream& out, CliView& view) {
  for (int s = 0; s < model::kSliderSlots; ++s) out << panel::RowLine(view, s) << '\n';
  for (int b = 0; b < model::kButtonSlots; ++b) out << panel::ButtonLine(view, b) << '\n';
  out << "connect\t" << (view.IsEnabled(panel::kConnectButton) ? "enabled" : "disabled") << '\n';
  out << "reply-support\t" << (view.IsChecked(panel::kReplySupportBox) ? "on" : "off") << '\n';
  out << "file\t" << link::EscapeControlsInPath(view.GetControlText(panel::kFileNameBox)) << '\n';
}

// A window with its boxes as a fresh start leaves them.
void PrepareView(CliView& view) {
  view.SetControlText(panel::kSpeedBox, "9600");
  view.SetControlText(panel::kAddressBox, "1");
}

// Loads a file on a fresh panel and reports each refused line, and each
// definition the panel drops silently, with its line number. A box that
// belongs to no line goes out as the box it is.
bool CheckFile(const std::string& path, const std::string& applicationName, std::ostream& out,
               std::ostream& messages) {
  const panel::CommandFileCheck check = panel::CheckCommandFile(path, applicationName);
  for (const std::string& line : check.fileMessages) messages << line << '\n';
  for (const std::string& line : check.lineNotes) out << line << '\n';
  for (const std::string& line : check.panelLines) out << line << '\n';
  return check.clean();
}

using Clock = std::chrono::steady_clock;

Clock::duration ToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A search's steps, one line each on the trace, after the records of the
// step before; a stop signal ends the search between two steps.
class FindProgress final : public panel::SearchProgress {
 public:
  FindProgress(std::ostream* trace, std::function<void()> writeRecords)
      : trace_(trace), writeRecords_(std::move(writeRecords)) {}
  bool Continue(std::string_view step, int, int) override {
    if (trace_) {
      writeRecords_();
      *trace_ << "# " << step << '\n';
      trace_->flush();
    }
    return system::CaughtStopSignal() == 0;
  }

 private:
  std::ostream* trace_;
  std::function<void()> writeRecords_;
};

// The usage's lines for the scripted panel's own words, in order; after each
// word stand the lines of the panel's actions whose rows name it.
struct UsageLines {
  std::string_view word;
  std::string_view lines;
};

constexpr std::array<UsageLines, 8> kOwnUsage{{
    {"",
     "usage: pelmar-cli [--trace] [--fast-replies] [--share-udp PORT] [--share-udp-raw PORT]\n"
     "                  [--share-tcp PORT] [--share-listen ADDRESS] [--share-allow ADDRESS]...\n"
     "                  ACTION...\n"
     "Runs the panel's actions in order:\n"},
    {"open",
// Each system names its serial ports in its own way.
#ifdef _WIN32
     "  open PORT [SPEED]   type PORT (a COM port as 3, COM3, com3 or \\\\.\\COM3, or\n"
     "                      udp:HOST[:PORT], udp-raw:HOST[:PORT], tcp:HOST[:PORT] for\n"
     "                      a network camera)\n"
#else
     "  open PORT [SPEED]   type PORT (a number, a /dev path, or udp:HOST[:PORT],\n"
     "                      udp-raw:HOST[:PORT], tcp:HOST[:PORT] for a network camera)\n"
#endif
     "                      and SPEED (9600, not used on the network), press Open\n"
     "  address N           choose camera address N (1-7); used from the next sweep\n"
     "  reply on|off        set Reply Support\n"
     "  load [FILE]         choose FILE with \"...\"; without FILE the chooser is cancelled\n"
     "  connect             press Connect\n"
     "  press K             press command button K (1-10)\n"
     "  slide ROW POS       drag row ROW's trackbar (1-20) and release it at POS\n"
     "                      (kept within the trackbar's range)\n"
     "  help-button         press the hidden HELP button\n"
     "  show                print the panel\n"},
    {"check",
     "  check FILE          load FILE on a fresh panel and report every refused line\n"
     "                      and every definition the panel drops without a word\n"},
    {"wait", "  wait SECONDS        pause, as an operator would between two actions\n"},
    {"wait-port",
     "  wait-port SECONDS   when the port's device has gone away, wait up to SECONDS\n"
     "                      for it to come back and open it again (status 1 if not)\n"},
    {"ports",
#ifdef _WIN32
     "  ports               list the COM ports present: number, COMn, the adapter's\n"
     "                      maker and name as Device Manager shows them, its\n"
     "                      hardware id (tab-separated)\n"
#else
     "  ports               list the ports present: number, device, description,\n"
     "                      /dev/serial/by-id name (tab-separated)\n"
#endif
    },
    {"help",
     "  help, --help, -h    print this text\n"
#ifdef _WIN32
     "  /?                  print this text, as Windows' own programs do\n"
#endif
     "  --version           print Pelmar's version\n"},
    {"",
     "With --trace every message written and every reply read goes to standard\n"
     "error as one tab-separated line: ms since Open, port, out|in, exchange,\n"
     "hex bytes, outcome, ! for a fault, ms from write to read, words. A line\n"
     "starting with # stands where records were dropped, and says how many.\n"
     "With --fast-replies each exchange ends as soon as the camera has answered\n"
     "(a command's completion or error, an inquiry's value or error), never later\n"
     "than the fixed 100 ms wait; the trace's words then end with what ended it.\n"},
}};

// The lines of every action whose row stands after `word`, each followed by
// those that stand after it.
void AppendActionUsage(std::string& text, std::string_view word) {
  if (word.empty()) return;
  for (const panel::PanelAction& action : panel::PanelActions()) {
    if (action.word.empty() || action.usageAfter != word) continue;
    text.append(action.usage);
    AppendActionUsage(text, action.word);
  }
}

std::string ComposeUsage() {
  std::string text;
  for (const UsageLines& own : kOwnUsage) {
    text.append(own.lines);
    AppendActionUsage(text, own.word);
  }
  return text;
}

}  // namespace

const std::string kCliUsage = ComposeUsage();

bool AsksForUsage(std::string_view word) {
#ifdef _WIN32
  // Windows' own programs answer /? with their usage.
  if (word == "/?") return true;
#endif
  return word == "--help" || word == "-h";
}

std::optional<std::vector<CliAction>> ParseCliActions(std::span<const std::string> args,
                                                      std::string& error) {
  std::vector<CliAction> actions;
  std::size_t i = 0;
  auto next = [&]() -> std::optional<std::string> {
    if (i < args.size()) return args[i++];
    return std::nullopt;
  };
  auto optionalOperand = [&]() -> std::optional<std::string> {
    if (i < args.size() && !IsKeyword(args[i])) return args[i++];
    return std::nullopt;
  };
  auto number = [&](const char* what, int low, int high) -> std::optional<int> {
    const std::optional<std::string> text = next();
    const std::optional<int> value = text ? WholeNumber(*text) : std::nullopt;
    if (!value || *value < low || *value > high) {
      error = std::string(what) + " must be a number from " + std::to_string(low) + " to " +
              std::to_string(high);
      return std::nullopt;
    }
    return value;
  };
  if (args.empty()) {
    error = "no action given";
    return std::nullopt;
  }
  while (i < args.size()) {
    const std::string word = args[i++];
    CliAction action{};
    if (word == "open") {
      action.kind = Kind::Open;
      const std::optional<std::string> port = optionalOperand();
      if (!port) {
        error = "open needs a PORT";
        return std::nullopt;
      }
      action.text = *port;
      action.more = optionalOperand();
    } else if (word == "address") {
      action.kind = Kind::Address;
      const auto n = number("the address", 1, 7);
      if (!n) return std::nullopt;
      action.first = *n;
    } else if (word == "reply") {
      action.kind = Kind::Reply;
      const std::optional<std::string> state = next();
      if (!state || (*state != "on" && *state != "off")) {
        error = "reply takes on or off";
        return std::nullopt;
      }
      action.text = *state;
    } else if (word == "load") {
      action.kind = Kind::Load;
      action.more = optionalOperand();
    } else if (word == "connect") {
      action.kind = Kind::Connect;
    } else if (word == "press") {
      action.kind = Kind::Press;
      const auto k = number("the button", 1, 10);
      if (!k) return std::nullopt;
      action.first = *k;
    } else if (word == "slide") {
      action.kind = Kind::Slide;
      const auto row = number("the row", 1, 20);
      if (!row) return std::nullopt;
      // Any whole number: the thumb stops at the trackbar's ends.
      const std::optional<std::string> text = next();
      const std::optional<int> position = text ? WholeNumber(*text) : std::nullopt;
      if (!position) {
        error = "the position must be a whole number";
        return std::nullopt;
      }
      action.first = *row;
      action.second = *position;
    } else if (word == "help") {
      action.kind = Kind::Usage;
    } else if (word == "help-button") {
      action.kind = Kind::HelpButton;
    } else if (word == "ports") {
      action.kind = Kind::Ports;
    } else if (word == "wait-port" || word == "wait") {
      action.kind = word == "wait" ? Kind::Wait : Kind::WaitPort;
      const std::optional<std::string> text = next();
      const std::optional<double> seconds = text ? Seconds(*text) : std::nullopt;
      if (!seconds) {
        error = word + " takes a number of seconds above 0 and up to 3600";
        return std::nullopt;
      }
      action.seconds = *seconds;
    } else if (word == "show") {
      action.kind = Kind::Show;
    } else if (word == "check") {
      action.kind = Kind::Check;
      const std::optional<std::string> file = optionalOperand();
      if (!file) {
        error = "check needs a FILE";
        return std::nullopt;
      }
      action.text = *file;
    } else if (const panel::PanelAction* row = panel::ActionByWord(word)) {
      action.kind = Kind::Action;
      action.action = row->id;
      // The first operand is the action's text, the second its `more`.
      std::array<std::optional<std::string>, 2> operands;
      bool missing = false;
      for (std::size_t k = 0; k < row->operands.size() && k < operands.size(); ++k) {
        operands[k] = optionalOperand();
        missing = missing || (!operands[k] && row->operands[k].required);
      }
      if (missing) {
        error = NeedsText(*row);
        return std::nullopt;
      }
      action.text = operands[0].value_or("");
      action.more = operands[1];
    } else {
      error = "unknown action '" + word + "'";
      return std::nullopt;
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

void PrintPorts(std::ostream& out, const std::vector<transport::PortDescription>& ports) {
  for (const transport::PortDescription& port : ports) {
    out << port.number << '\t' << EscapeControls(port.device) << '\t'
        << EscapeControls(port.description) << '\t' << EscapeControls(port.adapterId) << '\n';
  }
}

int RunCliActions(const std::vector<CliAction>& actions, const std::string& applicationName,
                  std::ostream& out, std::ostream& messages, std::ostream* trace, bool fastReplies,
                  const share::ShareSettings& shareSettings) {
  CliView view(messages, applicationName);
  PrepareView(view);
  const auto station = std::make_unique<panel::Station>(view);
  panel::Panel* const panel = &station->panel;
  station->StartUp();
  panel->SetFastReplies(fastReplies);
  // A sweep under way ends between two exchanges, not after its last row.
  panel->SetStopRequest([] { return system::CaughtStopSignal() != 0; });
  bool failed = false;
  auto act = [&](auto&& handler) { panel::RunPanelAction(*station, handler); };
  // Opening, loading and exchanging show a box only when they fail, and not
  // every such box carries an icon: the open message of a command file has
  // none. So the box itself, not its icon, tells the failure.
  auto actOrFail = [&](auto&& handler) {
    const int before = view.messageCount;
    act(handler);
    if (view.messageCount != before) failed = true;
  };

  // Records appended so far that have been written to the trace.
  std::uint64_t traced = 0;
  auto writeTrace = [&] {
    // An action that makes more records than the log holds loses its oldest
    // before they can be written; the trace says so where they would stand.
    panel->link().log().VisitNewerThan(
        traced,
        [&](const link::ExchangeRecord& record) {
          *trace << link::FormatTraceLine(record) << '\n';
        },
        [&](std::uint64_t lost) { *trace << link::LostRecordsLine(lost) << '\n'; });
    trace->flush();
  };
  if (trace) view.SetBeforeQuestion(writeTrace);

  for (const CliAction& action : actions) {
    if (trace) writeTrace();
    if (system::CaughtStopSignal() != 0) break;
    switch (action.kind) {
      case Kind::Open:
        view.SetControlText(panel::kPortBox, action.text);
        view.SetControlText(panel::kSpeedBox, action.more.value_or("9600"));
        actOrFail([&] { panel->OnOpen(); });
        break;
      case Kind::Address:
        view.SetControlText(panel::kAddressBox, std::to_string(action.first));
        break;
      case Kind::Reply: {
        const bool on = action.text == "on";
        if (view.IsChecked(panel::kReplySupportBox) != on) {
          view.SetChecked(panel::kReplySupportBox, on);
          act([&] { panel->OnReplySupport(); });
        }
        break;
      }
      case Kind::Load:
        view.SetNextChoice(action.more);
        actOrFail([&] { panel->OnBrowseCommandFile(); });
        break;
      case Kind::Connect:
        // A disabled button cannot be pressed; a script is told why nothing happened.
        if (!view.IsEnabled(panel::kConnectButton)) {
          messages << applicationName
                   << ": \"Connect\" is disabled: it needs an open port and Reply Support\n";
          failed = true;
          break;
        }
        actOrFail([&] { panel->OnConnect(); });
        break;
      case Kind::Press:
        actOrFail([&] { panel->OnCommandButton(action.first); });
        break;
      case Kind::Slide: {
        const int trackbar =
            panel::kSliderRows[static_cast<std::size_t>(action.first - 1)].trackbar;
        // The thumb cannot be dragged beyond the trackbar's ends.
        const TrackbarState& t = view.Trackbar(trackbar);
        const int position = std::clamp(action.second, t.minimum, t.maximum);
        view.SetTrackbarPosition(trackbar, position);
        actOrFail([&] { panel->OnTrackbarScroll(panel::kThumbPosition, position, trackbar); });
        break;
      }
      case Kind::HelpButton:
        act([&] { panel->OnHelpButton(); });
        break;
      case Kind::Action: {
        const panel::PanelAction& row = panel::Action(action.action);
        if (row.panelCall) {
          // The box tells the result either way; the status tells whether
          // it came back as asked (the chain answered).
          bool answered = false;
          act([&] { answered = row.panelCall(*station); });
          if (!answered) failed = true;
          break;
        }
        // What the scripted panel does for an action that needs more than
        // the panel call.
        switch (action.action) {
          case panel::ActionId::FindCamera: {
            FindProgress progress(trace, writeTrace);
            std::optional<panel::CameraSearch> search;
            // The box keeps its text: a search leaves the panel as it was.
            const std::string portText = view.GetControlText(panel::kPortBox);
            view.SetControlText(panel::kPortBox, action.text);
            actOrFail([&] { search = station->finder.FindCamera(progress); });
            view.SetControlText(panel::kPortBox, portText);
            if (!search) break;
            for (const std::string& line : panel::FoundCameraLines(*search)) out << line << '\n';
            out << panel::SearchSummary(*search) << '\n';
            if (search->CameraCount() == 0) failed = true;
            break;
          }
          case panel::ActionId::CameraReport: {
            // The box keeps its text: the report names PORT, the panel stays.
            const std::string portText = view.GetControlText(panel::kPortBox);
            if (action.more) {
              FindProgress progress(trace, writeTrace);
              view.SetControlText(panel::kPortBox, *action.more);
              act([&] { station->finder.FindCamera(progress); });
            }
            const std::string report = panel::CameraReportText(
                *station, view,
                {layout::kVersionText, applicationName, transport::DescribePresentPorts()});
            view.SetControlText(panel::kPortBox, portText);
            if (const system::SaveResult saved = system::SaveTextFile(action.text, report);
                !saved.saved()) {
              view.ShowMessage(system::SaveFailureText(action.text, saved), std::nullopt,
                               model::MessageIcon::Error);
            }
            break;
          }
          case panel::ActionId::ShareCamera: {
            view.SetControlText(panel::kPortBox, action.text);
            view.SetControlText(panel::kSpeedBox, *action.more);
            const int before = view.messageCount;
            actOrFail([&] { panel->OnOpen(); });
            if (view.messageCount != before) break;
            if (!ServeShare(*station, shareSettings, applicationName, out, messages, [&] {
                  if (trace) writeTrace();
                })) {
              failed = true;
            }
            break;
          }
          default:
            break;
        }
        break;
      }
      case Kind::WaitPort: {
        WaitForLostPort(station->lostPort, ToDuration(action.seconds));
        if (station->lostPort.deviceGone()) {
          messages << applicationName << ": the port's device is not back after " << action.seconds
                   << " s\n";
          failed = true;
        }
        break;
      }
      case Kind::Wait:
        // A stop signal ends the pause as it ends a sweep; nothing wakes the
        // program in between.
        system::WaitForStopSignal(
            std::chrono::ceil<std::chrono::milliseconds>(ToDuration(action.seconds)));
        break;
      case Kind::Usage:
        out << kCliUsage;
        break;
      case Kind::Ports:
        PrintPorts(out, transport::DescribePresentPorts());
        break;
      case Kind::Show:
        PrintPanel(out, view);
        break;
      case Kind::Check:
        if (!CheckFile(action.text, applicationName, out, messages)) failed = true;
        break;
    }
  }
  if (trace) writeTrace();
  return failed || view.problemShown() ? 1 : 0;
}

}  // namespace pelmar::tools
