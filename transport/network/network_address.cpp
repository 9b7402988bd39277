/*
 * Matches the text against a table of prefixes, then cuts the remainder into host and port text
 * without checking either. Text with no known prefix yields nullopt, while a known prefix with
 * malformed brackets yields an address whose host is empty, so the failure surfaces at opening.
 */
#include "transport/network/network_address.h"

#include <algorithm>
#include <cctype>

namespace pelmar::transport {
namespace {

struct FormPrefix {
  std::string_view prefix;
  NetworkForm form;
};

// "udp-raw:" before "udp:", which would otherwise take it.
constexpr FormPrefix kPrefixes[] = {
    {"udp-raw:", NetworkForm::RawUdp},
    {"udp:", NetworkForm::EncapsulatedUdp},
    {"tcp:", NetworkForm::RawTcp},
};

// `lower` must already be lower case, since only `text` is folded. The cast keeps bytes above 0x7F
// from reaching tolower as negative values.
bool StartsWithNoCase(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() &&
         std::equal(lower.begin(), lower.end(), text.begin(), [](char l, char typed) {
           return std::tolower(static_cast<unsigned char>(typed)) == l;
         });
}

}  // namespace

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text) {
  const FormPrefix* match = nullptr;
  for (const FormPrefix& p : kPrefixes) {
    if (StartsWithNoCase(text, p.prefix)) {
      match = &p;
      break;
    }
  }
  if (!match) return std::nullopt;
  NetworkAddress address;
  address.form = match->form;
  std::string_view rest = text.substr(match->prefix.size());
  std::string_view host;
  std::string_view afterHost;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // An unclosed bracket, or anything but ":PORT" behind it, names no host.
    if (close == std::string_view::npos) return address;
    // For "[::1]:80", `close` is 4, so the host is "::1" and ":80" is left.
    host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
    if (!afterHost.empty() && !afterHost.starts_with(':')) return address;
  } else {
    // The first colon ends an unbracketed host: "fe80::1" gives host "fe80" and service ":1".
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    afterHost = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon);
  }
  address.host = std::string(host);
  // A lone ":" still sets `service`, to empty text, so the default port is not used.
  if (!afterHost.empty()) address.service = std::string(afterHost.substr(1));
  return address;
}

std::uint16_t DefaultPort(NetworkForm form) {
  return form == NetworkForm::RawTcp ? 5678 : 52381;
}

}  // namespace pelmar::transport
