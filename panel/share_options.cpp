/*
 * Picks the share options out of a window's argument list, fills one settings object from them
 * pair by pair, and checks the settings as a whole only after the last pair.
 */
#include "panel/share_options.h"

namespace pelmar::panel {

std::optional<share::ShareSettings> WindowShareSettings(std::span<char* const> args,
                                                        std::string& error) {
  share::ShareSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!share::IsShareOption(args[i])) continue;
    if (i + 1 == args.size()) {
      error = std::string(args[i]) + " needs a value";
      return std::nullopt;
    }
    if (!share::TakeShareOption(args[i], args[i + 1], settings, error)) return std::nullopt;
    // Steps over the value just taken, so that it is never itself read as an option.
    ++i;
  }
  error = share::CheckShareSettings(settings);
  if (!error.empty()) return std::nullopt;
  return settings;
}

}  // namespace pelmar::panel
