#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_actions.h"
#include "share/share_settings.h"
#include "transport/port_description.h"

namespace pelmar::tools {

// One operator action of the scripted panel, as read from its command line.
struct CliAction {
  enum class Kind {
    Open,
    Address,
    Reply,
    Load,
    Connect,
    Press,
    Slide,
    HelpButton,
    Show,
    Check,
    Ports,
    WaitPort,
    Wait,
    Usage,
    // One of the panel's actions, by the word of its row (`action`).
    Action
  };
  Kind kind;
  panel::ActionId action{};         // of Kind::Action
  std::string text;                 // port, file, "on"/"off", or an action's first operand
  std::optional<std::string> more;  // the speed of "open", the file of "load", an action's second
  int first = 0;                    // address, button, row
  int second = 0;                   // slide position
  double seconds = 0;               // of "wait" and "wait-port"
};

// Reads the actions; nothing and a reason when the command line is not
// understood.
std::optional<std::vector<CliAction>> ParseCliActions(std::span<const std::string> args,
                                                      std::string& error);

// Runs the actions in order on one panel; a stop signal caught ends the run
// after the action under way (a sweep between two of its exchanges, with no
// box after the signal), with the panel and its port closed. Message boxes go to `messages`
// (a report that cannot be saved among them), what "show" and "check" print to `out`, and with
// `trace` every exchange record, one line each, after the action that made it. Gives the exit
// status: 0 when no error or warning box was shown, 1 when one was, when an open, a load or an
// exchange failed, or when a checked file had refused lines or dropped definitions. With
// `fastReplies` each exchange ends once the camera has answered.
int RunCliActions(const std::vector<CliAction>& actions, const std::string& applicationName,
                  std::ostream& out, std::ostream& messages, std::ostream* trace = nullptr,
                  bool fastReplies = false, const share::ShareSettings& shareSettings = {});

// One tab-separated line per port present: number, device, what the system
// says it is, and its /dev/serial/by-id name.
void PrintPorts(std::ostream& out, const std::vector<transport::PortDescription>& ports);

// Written out from the scripted panel's own words and the rows of the
// panel's actions that have one.
extern const std::string kCliUsage;
// Whether a command line of this one word asks for the usage: --help, -h,
// and on Windows /?.
bool AsksForUsage(std::string_view word);

}  // namespace pelmar::tools
