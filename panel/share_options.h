#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "share/share_settings.h"

namespace pelmar::panel {

// The options both windows take for "Share Camera on the Network": the
// --share-... options of pelmar-cli, each followed by its value, among any
// other arguments (`args` without the program's name). What they make, the
// window's defaults where none is given; nothing, with the reason in
// `error`, when a value is wrong, one is missing, or they disagree.
std::optional<share::ShareSettings> WindowShareSettings(std::span<char* const> args,
                                                        std::string& error);

// How the windows' --help lists them.
inline constexpr std::string_view kWindowShareOptionsUsage =
    "  --share-udp PORT  share on this UDP port (the 8-byte header) instead of 52381;\n"
    "              0: any free one. The menu shows where it shares\n"
    "  --share-udp-raw PORT, --share-tcp PORT  share on raw UDP and on TCP as well\n"
    "  --share-listen ADDRESS  listen on this address of this machine (0.0.0.0 or ::\n"
    "              for all) instead of the loopback\n"
    "  --share-allow ADDRESS[/BITS]  beyond the loopback, serve the controllers this\n"
    "              names (repeatable), as pelmar-cli's share does\n";

}  // namespace pelmar::panel
