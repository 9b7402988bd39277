// The VISCA over IP envelope's header fields, and the port box texts that
// name a camera on the network: what a port reads before any socket.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/visca_over_ip.h"
#include "transport/network/network_port.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using Bytes = std::vector<std::uint8_t>;

// The layout is two bytes of type, two of payload length and four of sequence number. Values such
// as 0x0102 and 0x01020304 have a different value in each byte, so a swapped order shows.
TEST(ViscaOverIp, HeaderFieldsAreBigEndian) {
  struct Case {
    const char* what;
    IpHeader header;
    Bytes bytes;
  };
  const Case cases[] = {
      {"command", {kViscaCommandType, 6, 1}, {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01}},
      {"inquiry", {kViscaInquiryType, 5, 2}, {0x01, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02}},
      {"reply", {kViscaReplyType, 3, 0x01020304}, {0x01, 0x11, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04}},
      {"sequence reset", {kControlCommandType, 1, 0}, {0x02, 0x00, 0x00, 0x01, 0, 0, 0, 0}},
      {"control reply", {kControlReplyType, 1, 0}, {0x02, 0x01, 0x00, 0x01, 0, 0, 0, 0}},
      {"largest sequence number",
       {kViscaCommandType, 0x0102, 0xFFFFFFFF},
       {0x01, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IpHeaderBytes encoded = EncodeIpHeader(c.header);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), c.bytes);
    // Decoding starts from the row's own bytes, not from the encoded ones, so matching mistakes in
    // both directions cannot cancel out.
    EXPECT_EQ(DecodeIpHeader(c.bytes), c.header);
  }
  EXPECT_EQ(DecodeIpHeader(Bytes(7, 0x01)), std::nullopt) << "one byte short of a header";
  // The byte after the address header decides: 09 marks an inquiry, 01 a command.
  EXPECT_EQ(PayloadTypeFor(Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}), kViscaInquiryType);
  EXPECT_EQ(PayloadTypeFor(Bytes{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}), kViscaCommandType);
}

TEST(ViscaOverIp, PortBoxTextsNameTheFormHostAndPort) {
  struct Case {
    const char* text;
    // Empty when the text names no network form, as with a serial device path or a plain number.
    std::optional<NetworkForm> form;
    // An empty host beside a form means that the prefix was known but the bracketed address was
    // malformed: unclosed, or followed by something other than a colon.
    std::string host;
    // Keeps two cases apart: no value when no port was written, and an empty string when a colon
    // ends the text, as in "tcp:cam.invalid:".
    std::optional<std::string> service;
  };
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:5678"
  // gives ::1 and 5678. The prefix is matched whole, so "udpx" is not "udp", and its case does not
  // matter.
  const Case cases[] = {
      {"udp:10.0.0.9", NetworkForm::EncapsulatedUdp, "10.0.0.9", std::nullopt},
      {"udp-raw:camera.invalid:1259", NetworkForm::RawUdp, "camera.invalid", "1259"},
      {"TCP:[::1]:5678", NetworkForm::RawTcp, "::1", "5678"},
      {"udp:[fe80::1]", NetworkForm::EncapsulatedUdp, "fe80::1", std::nullopt},
      {"tcp:cam.invalid:", NetworkForm::RawTcp, "cam.invalid", ""},
      {"udp:[::1", NetworkForm::EncapsulatedUdp, "", std::nullopt},
      {"udp:[::1]5", NetworkForm::EncapsulatedUdp, "", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt, "", std::nullopt},
      {"3", std::nullopt, "", std::nullopt},
      {"udpx:camera", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<NetworkAddress> address = ParseNetworkAddress(c.text);
    // Has to stop the test on a mismatch: once both sides agree, the skip below leaves just rows
    // where the form and the address can both be dereferenced.
    ASSERT_EQ(address.has_value(), c.form.has_value());
    if (!address) continue;
    EXPECT_EQ(address->form, *c.form);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->service, c.service);
  }
  // Both UDP forms share one default, with or without the envelope; TCP has its own.
  EXPECT_EQ(DefaultPort(NetworkForm::EncapsulatedUdp), 52381);
  EXPECT_EQ(DefaultPort(NetworkForm::RawUdp), 52381);
  EXPECT_EQ(DefaultPort(NetworkForm::RawTcp), 5678);
}

}  // namespace
}  // namespace pelmar::link
