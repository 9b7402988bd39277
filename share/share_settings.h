#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/network/socket_address.h"

namespace pelmar::share {

// The encapsulated form's port, as camera makers ship it.
inline constexpr std::uint16_t kDefaultSharePort = 52381;

// Controllers an address or a prefix names: 192.168.1.7, 192.168.1.0/24,
// fd00::/8.
struct AllowRule {
  transport::SocketAddress address;  // port unused
  int prefixBits = 0;
};

// Where and to whom a serial camera is shared. A port of 0 takes any free
// one (the server says which).
struct ShareSettings {
  std::uint16_t udpPort = kDefaultSharePort;
  std::optional<std::uint16_t> udpRawPort;
  std::optional<std::uint16_t> tcpPort;
  // An address of this machine; the loopback unless told.
  transport::SocketAddress listen{false, {127, 0, 0, 1}, 0, 0};
  std::vector<AllowRule> allow;
};

// An IPv4 address in dotted decimal or an IPv6 address (with "::" and
// without brackets), never a name: a name would be looked up, and sharing a
// camera is no place to guess which address a name stands for.
std::optional<transport::SocketAddress> ParseIpAddress(std::string_view text);
// "ADDRESS" or "ADDRESS/BITS".
std::optional<AllowRule> ParseAllowRule(std::string_view text);

bool IsLoopback(const transport::SocketAddress& address);
// Whether `peer` may use the shared camera: a loopback controller always,
// any other only when a rule names it.
bool IsAllowed(const ShareSettings& settings, const transport::SocketAddress& peer);

// Takes one of pelmar-cli's --share-... options with its value into
// `settings`; false and a reason in `error` when the value is not one.
// `option` is the option's name as typed.
bool TakeShareOption(std::string_view option, const std::string& value, ShareSettings& settings,
                     std::string& error);
// Whether `option` is one of them.
bool IsShareOption(std::string_view option);
// What the options given together cannot mean; empty when they agree.
std::string CheckShareSettings(const ShareSettings& settings);

}  // namespace pelmar::share
