// pelmar-cli: the panel driven from the command line, for scripts and for
// checking command files.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "system/program_text.h"
#include "system/stop_signals.h"
#include "tools/cli_script.h"
#include "ui/layout/version.h"

namespace {

// The application's name is the executable's file name without extension.
std::string ApplicationName(const std::vector<std::string>& words) {
  std::string name = words.empty() ? "pelmar-cli" : words.front();
  // Windows separates folders by either slash and a drive by a colon; no
  // program is named with them on Linux.
  name = name.substr(name.find_last_of("/\\:") + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  pelmar::system::ShowUtf8OnConsoles();
  std::vector<std::string> args = pelmar::system::ProgramArguments(argc, argv);
  const std::string applicationName = ApplicationName(args);
  if (!args.empty()) args.erase(args.begin());
  // Options come before the first action, in any order.
  bool trace = false;
  bool fastReplies = false;
  pelmar::share::ShareSettings share;
  bool shareOptions = false;
  std::string error;
  while (!args.empty()) {
    if (args[0] == "--trace" || args[0] == "--fast-replies") {
      (args[0] == "--trace" ? trace : fastReplies) = true;
      args.erase(args.begin());
      continue;
    }
    if (!pelmar::share::IsShareOption(args[0])) break;
    if (args.size() < 2) {
      std::cerr << applicationName << ": " << args[0] << " needs a value\n"
                << pelmar::tools::kCliUsage;
      return 2;
    }
    if (!pelmar::share::TakeShareOption(args[0], args[1], share, error)) {
      std::cerr << applicationName << ": " << error << "\n" << pelmar::tools::kCliUsage;
      return 2;
    }
    shareOptions = true;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 1 && pelmar::tools::AsksForUsage(args[0])) {
    std::cout << pelmar::tools::kCliUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << pelmar::layout::kVersionText << '\n';
    return 0;
  }
  const auto actions = pelmar::tools::ParseCliActions(args, error);
  if (!actions) {
    std::cerr << applicationName << ": " << error << "\n" << pelmar::tools::kCliUsage;
    return 2;
  }
  if (shareOptions) {
    const bool sharing =
        std::any_of(actions->begin(), actions->end(), [](const pelmar::tools::CliAction& a) {
          return a.kind == pelmar::tools::CliAction::Kind::Action &&
                 a.action == pelmar::panel::ActionId::ShareCamera;
        });
    error = sharing ? pelmar::share::CheckShareSettings(share)
                    : "the --share-... options are for the share action";
    if (!error.empty()) {
      std::cerr << applicationName << ": " << error << "\n" << pelmar::tools::kCliUsage;
      return 2;
    }
  }
  pelmar::system::CatchStopSignals();
  const int status = pelmar::tools::RunCliActions(*actions, applicationName, std::cout, std::cerr,
                                                  trace ? &std::cerr : nullptr, fastReplies, share);
  // The panel and its port are closed by now, the line's settings put back.
  if (const int signal = pelmar::system::CaughtStopSignal()) {
    std::cout.flush();
    std::cerr.flush();
    pelmar::system::EndBySignal(signal);
  }
  return status;
}
