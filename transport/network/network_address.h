#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar::transport {

enum class NetworkForm : std::uint8_t {
  EncapsulatedUdp,  // udp:      each message behind the 8-byte VISCA over IP header
  RawUdp,           // udp-raw:  one bare message per datagram
  RawTcp,           // tcp:      bare messages on a stream
};

// A network camera as the port box names it.
struct NetworkAddress {
  NetworkForm form = NetworkForm::EncapsulatedUdp;
  std::string host;  // without the brackets of an IPv6 address
  // The port as typed behind the colon; none for the form's default. "HOST:"
  // gives an empty one, which is no port.
  std::optional<std::string> service;
};

// Reads "udp:HOST[:PORT]", "udp-raw:HOST[:PORT]" or "tcp:HOST[:PORT]" (the
// form in any case, HOST a name, an IPv4 or a bracketed IPv6 address); nothing
// for any other text. Host and port are judged only when the port opens, so
// that a bad one is reported like any other failure to open.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text);

// 52381 for both datagram forms, as camera makers ship them; 5678 for TCP.
std::uint16_t DefaultPort(NetworkForm form);

}  // namespace pelmar::transport
