// Windows sockets end to end under Wine: pelmar-camera runs on the Linux side
// on 127.0.0.1 (and ::1), and scripts/build-windows.sh names each camera's
// port box text in the environment, PELMAR_<FORM>_<STYLE>:
//   FORM   UDP (VISCA over IP), UDPRAW (bare datagrams), TCP
//   STYLE  NORMAL answers at once, LATE after 250 ms, ERROR with a syntax
//          error, GONE goes away on the second message; UDP_IPV6 answers on ::1
// Numeric loopback addresses only: Wine hands any name to the machine's resolver.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_link_fixture.h"
#include "transport/network/network_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using namespace std::chrono_literals;
using pelmar::testing::Bytes;
using pelmar::testing::ErrorBox;
using pelmar::testing::kAckAndCompletion;
using pelmar::testing::kPowerOn;
using pelmar::testing::MessageRecorder;
using pelmar::testing::RecordedMessage;
using pelmar::testing::WarningBox;

// The drops and control events a port reports, kept for the assertions.
struct NoteRecorder : PortObserver {
  void NoteDropped(const DroppedInput& input) override { drops.push_back(input.reason); }
  void NoteControl(const ControlNote& note) override {
    events.push_back(note.event);
    if (note.event == ControlEvent::CameraChosen) chosen = note.answered;
  }
  std::vector<DropReason> drops;
  std::vector<ControlEvent> events;
  std::optional<bool> chosen;
};

std::string EnvironmentText(const std::string& variable) {
  const char* text = std::getenv(variable.c_str());
  return text ? text : "";
}

constexpr const char* kForms[] = {"UDP", "UDPRAW", "TCP"};
constexpr const char* kStyles[] = {"NORMAL", "LATE", "ERROR", "GONE"};

class CameraOnNetwork
    : public pelmar::testing::CameraLinkTest<::testing::TestWithParam<const char*>> {
 protected:
  // Every form's cameras, read once for the whole suite. The stage names
  // them all together: with any one missing, every test of every form is
  // skipped, rather than some skipped and some ending half-way.
  static void SetUpTestSuite() {
    texts.clear();
    missing.clear();
    for (const char* form : kForms) {
      for (const char* style : kStyles) {
        const std::string variable = std::string("PELMAR_") + form + "_" + style;
        const std::string text = EnvironmentText(variable);
        if (text.empty() && missing.empty()) missing = variable;
        texts[variable] = text;
      }
    }
  }
  void SetUp() override {
    if (!missing.empty()) GTEST_SKIP() << missing << " is not set: run scripts/build-windows.sh";
  }

  std::string PortText(const char* style) const {
    return texts.at(std::string("PELMAR_") + GetParam() + "_" + style);
  }

  // A link with the power-on button in slot 20, open on the camera as "Open" leaves it.
  void OpenCamera(const char* style) {
    const std::string text = PortText(style);
    const std::optional<NetworkAddress> address = ParseNetworkAddress(text);
    ASSERT_TRUE(address) << text;
    port = &Attach(std::make_unique<NetworkPort>());
    port->SetObserver(&notes);
    port->Open(*address);
    ASSERT_EQ(std::string(port->cameraAddress()), text.substr(text.find(':') + 1));
  }

  static inline std::map<std::string, std::string> texts;  // by variable
  static inline std::string missing;                       // the first variable not set
  NoteRecorder notes;
  NetworkPort* port = nullptr;
};

TEST_P(CameraOnNetwork, ExchangesTheExactBytes) {
  OpenCamera("NORMAL");
  if (port->form() == NetworkForm::EncapsulatedUdp) {
    // The reset went out and the camera answered it, before any message.
    EXPECT_EQ(notes.events.front(), ControlEvent::ResetSent);
    EXPECT_EQ(notes.events.at(1), ControlEvent::ResetAnswered);
  }
  EXPECT_EQ(notes.chosen, true);
  for (std::uint32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(Exchange(), kAckAndCompletion) << i;
    if (port->form() == NetworkForm::EncapsulatedUdp) {
      EXPECT_EQ(port->sequence(), i);
    }
  }
  EXPECT_TRUE(notes.drops.empty());
}

TEST_P(CameraOnNetwork, ReadWithNothingWaitingGivesNothingAtOnce) {
  OpenCamera("NORMAL");
  port->PurgeInput();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadNow().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_P(CameraOnNetwork, LinkPassesTheReplyAndShowsAnErrorReply) {
  OpenCamera("NORMAL");
  link.SendCommand(20);
  EXPECT_TRUE(messages.messages.empty());
  OpenCamera("ERROR");  // the first port closes
  link.SendCommand(20);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});
}

// With fast replies a command's exchange ends at its completion and an
// error reply's at the error, with the box of the fixed wait.
TEST_P(CameraOnNetwork, FastRepliesEndAtTheAnswerWithTheSameBoxes) {
  OpenCamera("NORMAL");
  settings.fastReplies = true;
  link.SendCommand(20);
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  EXPECT_TRUE(messages.messages.empty());
  OpenCamera("ERROR");
  link.SendCommand(20);
  EXPECT_EQ(LastReply().end, ReplyEnd::ErrorReply);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});
}

TEST_P(CameraOnNetwork, LateReplyIsPurgedByTheNextExchange) {
  OpenCamera("LATE");
  ExpectTheLateReplyPurgedByTheNextExchange();
}

// A stream that the camera closes fails the next exchange with the system's
// text; a datagram camera that has gone is only silent, as on Linux (Wine
// reports no "port unreachable", and the port asks Windows not to either).
TEST_P(CameraOnNetwork, CameraThatGoesAway) {
  OpenCamera("GONE");
  EXPECT_EQ(Exchange(), kAckAndCompletion);
  std::uint32_t code = 0;
  Bytes reply{0};
  for (int i = 0; i < 3 && code == 0; ++i) {
    try {
      reply = Exchange();
    } catch (const CSerialException& e) {
      code = e.errorCode;
    }
  }
  if (port->form() == NetworkForm::RawTcp) {
    EXPECT_NE(code, 0u);
    char text[512];
    EXPECT_TRUE(CSerialException(code).DescribeError(text, sizeof text)) << code;
  } else {
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(reply.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CameraOnNetwork, ::testing::ValuesIn(kForms));

// A suite on one port box text that the stage names in `Variable`, read once
// for the suite; every test of it is skipped when the stage has not named it.
template <const char* Variable>
class NamedByTheStage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { text = EnvironmentText(Variable); }
  void SetUp() override {
    if (text.empty()) GTEST_SKIP() << Variable << " is not set: run scripts/build-windows.sh";
  }

  static inline std::string text;
};

constexpr char kIpv6Camera[] = "PELMAR_UDP_IPV6";
using CameraOnNetworkIpv6 = NamedByTheStage<kIpv6Camera>;

TEST_F(CameraOnNetworkIpv6, ExchangesOverIpv6Loopback) {
  const std::optional<NetworkAddress> address = ParseNetworkAddress(text);
  ASSERT_TRUE(address) << text;
  NetworkPort port;
  port.Open(*address);
  EXPECT_EQ(port.cameraAddress(), text.substr(4));
  EXPECT_EQ(port.localAddress().substr(0, 6), "[::1]:");
  port.PurgeInput();
  port.Write(kPowerOn.data(), kPowerOn.size());
  std::this_thread::sleep_for(100ms);
  std::uint8_t buffer[128];
  EXPECT_EQ(Bytes(buffer, buffer + port.Read(buffer, sizeof buffer)), kAckAndCompletion);
}

// Bounded before any lookup: a port that is no number, and text a resolver
// would misread, raise the resolver's own codes, which Windows has texts for.
TEST(NetworkPortWin32, RefusesBadAddressesWithTheResolversCode) {
  struct Case {
    const char* text;
    std::uint32_t code;
  } cases[] = {{"udp:127.0.0.1:0", WSATYPE_NOT_FOUND},
               {"tcp:127.0.0.1:http", WSATYPE_NOT_FOUND},
               {"udp-raw:camera\n.invalid", WSAHOST_NOT_FOUND}};
  for (const Case& c : cases) {
    NetworkPort port;
    try {
      port.Open(*ParseNetworkAddress(c.text));
      ADD_FAILURE() << c.text << " opened";
    } catch (const CSerialException& e) {
      EXPECT_EQ(e.source, ErrorSource::Resolver) << c.text;
      // Windows' own codes, whose texts Windows has (Wine lacks some).
      EXPECT_EQ(e.errorCode, c.code) << c.text;
    }
    EXPECT_FALSE(port.IsOpen());
  }
}

// A TCP port nobody listens on, as the stage names it: one the system gave a
// camera that has since ended.
constexpr char kClosedTcpPort[] = "PELMAR_CLOSED_TCP";
using NetworkPortNobodyListensOn = NamedByTheStage<kClosedTcpPort>;

// Nothing listens: the connection is refused, within the bound, and the port stays closed.
TEST_F(NetworkPortNobodyListensOn, RefusedConnectionRaisesWithinTheBound) {
  NetworkPort port;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(port.Open(*ParseNetworkAddress(text)), CSerialException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, NetworkPort::kConnectTimeout + 500ms);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace pelmar::link
