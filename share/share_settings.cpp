/*
 * Turns the text of the sharing options into settings, and decides from those settings whether a
 * peer may control the camera. TakeShareOption takes one option at a time and hands its value to
 * the number, address or rule parser. CheckShareSettings judges the combination, so it belongs
 * after the last option, whatever their order. At run time IsAllowed compares a peer with the
 * collected rules. Rules and peers are both brought to plain IPv4 where they map to it, which lets
 * one rule serve IPv4-only and dual-family sockets alike.
 */
#include "share/share_settings.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace pelmar::share {
namespace {

// The whole text must be digits of the base: from_chars takes no leading space or plus sign, and
// the end check refuses anything left over, such as "80x". A value too large for unsigned comes
// back as an error, not wrapped.
std::optional<unsigned> Number(std::string_view text, int base, unsigned highest) {
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value > highest) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The last part has no dot to find, so it runs to the end of the text. In "1.2.3.4.5" that
    // part is "4.5", which Number refuses at the dot.
    const std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return std::nullopt;
    const std::optional<unsigned> part = Number(text.substr(0, dot), 10, 255);
    if (!part) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(*part);
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return bytes;
}

// Up to eight groups of hexadecimal digits, one "::" standing for the
// groups of zeros left out.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view text) {
  std::array<std::uint16_t, 8> head{};
  std::array<std::uint16_t, 8> tail{};
  std::size_t heads = 0;
  std::size_t tails = 0;
  const std::size_t gap = text.find("::");
  // Reads the groups on one side of the gap into `out`. An empty side is valid, as in "::1" or
  // "::", but an empty group is not: after a trailing single colon, Number meets empty text and
  // fails.
  auto groups = [](std::string_view part, std::array<std::uint16_t, 8>& out,
                   std::size_t& count) -> bool {
    if (part.empty()) return true;
    for (;;) {
      const std::size_t colon = part.find(':');
      const std::optional<unsigned> group = colon > 4 && colon != std::string_view::npos
                                                ? std::nullopt
                                                : Number(part.substr(0, colon), 16, 0xFFFF);
      // The count is checked before the write, so a ninth group is refused instead of running past
      // the array.
      if (!group || count == out.size()) return false;
      out[count++] = static_cast<std::uint16_t>(*group);
      if (colon == std::string_view::npos) return true;
      part.remove_prefix(colon + 1);
    }
  };
  if (gap == std::string_view::npos) {
    if (!groups(text, head, heads) || heads != 8) return std::nullopt;
  } else {
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    // At most seven written groups, since the gap must stand for at least one.
    if (!groups(text.substr(0, gap), head, heads) || !groups(text.substr(gap + 2), tail, tails) ||
        heads + tails > 7) {
      return std::nullopt;
    }
  }
  // Head groups fill from the front and tail groups end at the last place, the zeros between them
  // being the gap. For "fe80::1", heads and tails are both 1, so all[0] is fe80 and all[7] is 1.
  std::array<std::uint16_t, 8> all{};
  for (std::size_t i = 0; i < heads; ++i) all[i] = head[i];
  for (std::size_t i = 0; i < tails; ++i) all[8 - tails + i] = tail[i];
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
  }
  return bytes;
}

// An IPv4 controller of a socket that listens on both families shows as
// ::ffff:a.b.c.d.
transport::SocketAddress Unmapped(const transport::SocketAddress& address) {
  constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (!address.ipv6 || !std::equal(kMapped.begin(), kMapped.end(), address.ip.begin())) {
    return address;
  }
  transport::SocketAddress v4 = address;
  v4.ipv6 = false;
  // Cleared first because an IPv4 address occupies the first four bytes, and the ff ff of the
  // mapped prefix would otherwise remain behind it.
  v4.ip = {};
  std::copy_n(address.ip.begin() + 12, 4, v4.ip.begin());
  return v4;
}

bool Matches(const AllowRule& rule, const transport::SocketAddress& peer) {
  if (rule.address.ipv6 != peer.ipv6) return false;
  int bits = rule.prefixBits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    // A /20 gives the masks FF, FF and F0: with 4 bits left, 0xFF shifted by 4 is 0xFF0, and the
    // cast keeps F0.
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((rule.address.ip[i] & mask) != (peer.ip[i] & mask)) return false;
  }
  return true;
}

std::optional<std::uint16_t> PortOf(const std::string& text) {
  const std::optional<unsigned> port = Number(text, 10, 65535);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

}  // namespace

std::optional<transport::SocketAddress> ParseIpAddress(std::string_view text) {
  transport::SocketAddress address;
  if (text.find(':') != std::string_view::npos) {
    const auto bytes = ParseIpv6(text);
    if (!bytes) return std::nullopt;
    address.ipv6 = true;
    address.ip = *bytes;
    return address;
  }
  const auto bytes = ParseIpv4(text);
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), address.ip.begin());
  return address;
}

std::optional<AllowRule> ParseAllowRule(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::optional<transport::SocketAddress> address = ParseIpAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  const unsigned highest = address->ipv6 ? 128 : 32;
  AllowRule rule{*address, static_cast<int>(highest)};
  // Without a slash the rule names a single address, all 32 or 128 bits; a slash with nothing
  // after it is refused.
  if (slash != std::string_view::npos) {
    const std::optional<unsigned> bits = Number(text.substr(slash + 1), 10, highest);
    if (!bits) return std::nullopt;
    rule.prefixBits = static_cast<int>(*bits);
  }
  // A controller is matched as plain IPv4 however the socket shows it, so a
  // rule within ::ffff:0:0/96 is the IPv4 rule it maps; a wider one still
  // names IPv6 controllers only, as ::/0 does.
  constexpr int kMappedBits = 96;
  if (rule.address.ipv6 && rule.prefixBits >= kMappedBits) {
    const transport::SocketAddress plain = Unmapped(rule.address);
    if (!plain.ipv6) rule = {plain, rule.prefixBits - kMappedBits};
  }
  return rule;
}

bool IsLoopback(const transport::SocketAddress& address) {
  const transport::SocketAddress plain = Unmapped(address);
  if (!plain.ipv6) return plain.ip[0] == 127;
  constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return plain.ip == kLoopback;
}

// Loopback peers pass before the rules are looked at; with an empty list every other peer is
// refused.
bool IsAllowed(const ShareSettings& settings, const transport::SocketAddress& peer) {
  if (IsLoopback(peer)) return true;
  const transport::SocketAddress plain = Unmapped(peer);
  for (const AllowRule& rule : settings.allow) {
    if (Matches(rule, plain)) return true;
  }
  return false;
}

// Keep these names in step with TakeShareOption, which reports a name it does not handle as
// unknown.
bool IsShareOption(std::string_view option) {
  return option == "--share-udp" || option == "--share-udp-raw" || option == "--share-tcp" ||
         option == "--share-listen" || option == "--share-allow";
}

// On failure `settings` is left as it was and `error` holds the text to show; on success `error`
// is not touched.
bool TakeShareOption(std::string_view option, const std::string& value, ShareSettings& settings,
                     std::string& error) {
  const std::string name(option);
  if (option == "--share-udp" || option == "--share-udp-raw" || option == "--share-tcp") {
    const std::optional<std::uint16_t> port = PortOf(value);
    if (!port) {
      error = name + " takes a port number from 0 to 65535 (0: any free one), not '" + value + "'";
      return false;
    }
    if (option == "--share-udp") settings.udpPort = *port;
    if (option == "--share-udp-raw") settings.udpRawPort = *port;
    if (option == "--share-tcp") settings.tcpPort = *port;
    return true;
  }
  if (option == "--share-listen") {
    const std::optional<transport::SocketAddress> address = ParseIpAddress(value);
    if (!address) {
      error =
          "--share-listen takes an address of this machine, as 192.168.1.20, 0.0.0.0 or ::, "
          "not '" +
          value + "' (names are not looked up)";
      return false;
    }
    settings.listen = *address;
    return true;
  }
  if (option == "--share-allow") {
    const std::optional<AllowRule> rule = ParseAllowRule(value);
    if (!rule) {
      error =
          "--share-allow takes an address or a prefix, as 192.168.1.7 or 192.168.1.0/24, "
          "not '" +
          value + "' (names are not looked up)";
      return false;
    }
    // Repeated rules add up, whereas a repeated port or listen address replaces the earlier one.
    settings.allow.push_back(*rule);
    return true;
  }
  error = "unknown option '" + name + "'";
  return false;
}

// An empty result means the settings can be used together.
std::string CheckShareSettings(const ShareSettings& settings) {
  // Two zeros do not clash, because the system picks a free port for each socket. The TCP port is
  // not compared, as TCP and UDP ports are separate.
  const bool samePorts =
      settings.udpRawPort && *settings.udpRawPort == settings.udpPort && settings.udpPort != 0;
  if (samePorts) return "--share-udp and --share-udp-raw need ports of their own";
  if (!IsLoopback(settings.listen) && settings.allow.empty()) {
    return "--share-listen beyond the loopback serves only the controllers --share-allow names: "
           "give at least one";
  }
  if (IsLoopback(settings.listen) && !settings.allow.empty()) {
    return "--share-allow is for --share-listen beyond the loopback: on the loopback only this "
           "machine's controllers can reach the camera, and all of them may";
  }
  return {};
}

}  // namespace pelmar::share
