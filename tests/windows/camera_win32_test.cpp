// The camera link end to end under Wine, on each form of port the port box
// opens: pelmar-camera runs on the Linux side, on a pseudo-terminal that the
// Wine prefix maps as a COM port, and on 127.0.0.1 (and ::1).
// scripts/build-windows.sh starts the cameras and names each one's port box
// text in the environment, PELMAR_<FORM>_<STYLE>:
//   FORM   COM (a COM port's number), UDP (VISCA over IP), UDPRAW (bare
//          datagrams), TCP
//   STYLE  NORMAL answers at once, LATE after 250 ms, ERROR with a syntax
//          error, GONE goes away on the second message; UDP_IPV6 answers on ::1
// Numeric loopback addresses only: Wine hands any name to the machine's resolver.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/exchange_log.h"
#include "link/visca_link.h"
#include "model/command_table.h"
#include "support/link_harness.h"
#include "support/recorded_message.h"
#include "support/sample_slots.h"
#include "transport/camera_port.h"
#include "transport/network/network_port.h"
#include "transport/port_choice.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using namespace std::chrono_literals;
using pelmar::testing::Bytes;
using pelmar::testing::ErrorBox;
using pelmar::testing::RecordedMessage;
using pelmar::testing::WarningBox;

const Bytes kPowerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
const Bytes kAckAndCompletion{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};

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

// A form of port the stage starts cameras on, as its variables name it.
struct Form {
  const char* name;
  // Whether a camera that goes away fails the next exchanges: a line and a
  // stream end; a datagram camera is only silent.
  bool endRaises;
  // Whether the exchange after that connects again to a camera that still
  // listens: a stream does.
  bool reconnects = false;
};
constexpr Form kCom{"COM", true};
constexpr Form kForms[] = {kCom, {"UDP", false}, {"UDPRAW", false}, {"TCP", true, true}};
constexpr const char* kStyles[] = {"NORMAL", "LATE", "ERROR", "GONE"};

// The form's name, in the test names and in what GoogleTest lists of them.
std::string FormName(const ::testing::TestParamInfo<Form>& info) {
  return info.param.name;
}
void PrintTo(const Form& form, std::ostream* out) {
  *out << form.name;
}

// A link with the power-on button in slot 20, opened from the port box text
// of a camera of the form the test runs on, as "Open" leaves it; and raw
// exchanges on that port.
class CameraOnPort : public ::testing::TestWithParam<Form>,
                     public pelmar::testing::LinkHarness,
                     private PortHolder {
 protected:
  // Every form's cameras, read once for the whole suite. The stage names
  // them all together: with any one missing, every test of every form is
  // skipped, rather than some skipped and some ending half-way.
  static void SetUpTestSuite() {
    texts.clear();
    missing.clear();
    for (const Form& form : kForms) {
      for (const char* style : kStyles) {
        const std::string variable = std::string("PELMAR_") + form.name + "_" + style;
        const std::string text = EnvironmentText(variable);
        if (text.empty() && missing.empty()) missing = variable;
        texts[variable] = text;
      }
    }
  }
  void SetUp() override {
    if (!missing.empty()) GTEST_SKIP() << missing << " is not set: run scripts/build-windows.sh";
    table.addButton(pelmar::testing::PowerOnButton());
    settings.cameraAddress = 1;
    settings.replySupport = 1;
  }

  bool OnCom() const { return std::string(GetParam().name) == kCom.name; }

  // Opens the camera of `style` as "Open" does from its port box text: a
  // COM port at `speed`, prepared for exchanges, or a network camera, whose
  // notes the test keeps. The port held before closes.
  void OpenCamera(const char* style, int speed = 9600) {
    const std::string text = texts.at(std::string("PELMAR_") + GetParam().name + "_" + style);
    const std::optional<PortChoice> choice = ReadPortChoice(text);
    ASSERT_TRUE(choice) << text;
    ASSERT_EQ(choice->kind, OnCom() ? PortChoice::Kind::Number : PortChoice::Kind::Network) << text;
    if (OnCom()) {
      ASSERT_NE(choice->number, 0) << text;
    }
    port = nullptr;
    network = nullptr;
    OpenPort(*choice, speed, *this);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->IsOpen());
    if (network) {
      ASSERT_EQ(std::string(network->cameraAddress()), text.substr(text.find(':') + 1));
    }
  }

  // Writes the power-on command after a purge, as the link does, and reads
  // the `awaited` bytes the test expects, however late a loaded machine
  // brings them (up to 10 s); when none are, what has come 100 ms later.
  Bytes Exchange(std::size_t awaited = 0) {
    port->PurgeInput();
    port->Write(kPowerOn.data(), kPowerOn.size());
    if (awaited == 0) {
      std::this_thread::sleep_for(100ms);
      return ReadNow();
    }
    Bytes reply;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reply.size() < awaited && port->WaitForInput(deadline)) {
      const Bytes more = ReadNow();
      reply.insert(reply.end(), more.begin(), more.end());
    }
    return reply;
  }
  Bytes ReadNow() {
    std::uint8_t buffer[128];
    return Bytes(buffer, buffer + port->Read(buffer, sizeof buffer));
  }

  static inline std::map<std::string, std::string> texts;  // by variable
  static inline std::string missing;                       // the first variable not set
  NoteRecorder notes;
  CameraPort* port = nullptr;
  NetworkPort* network = nullptr;  // the port, when it is a network camera

 private:
  // Where OpenPort puts the port it makes, before it opens it: the link
  // holds it, and the notes of its opening (a reset) come to the test.
  void Hold(std::unique_ptr<CameraPort> made) override {
    port = made.get();
    network = dynamic_cast<NetworkPort*>(port);
    link.Hold(std::move(made));
    port->SetObserver(&notes);
  }
};

TEST_P(CameraOnPort, ExchangesTheExactBytes) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("NORMAL"));
  const bool encapsulated = network && network->form() == NetworkForm::EncapsulatedUdp;
  if (encapsulated) {
    // The reset went out and the camera answered it, before any message.
    ASSERT_GE(notes.events.size(), 2u);
    EXPECT_EQ(notes.events.front(), ControlEvent::ResetSent);
    EXPECT_EQ(notes.events.at(1), ControlEvent::ResetAnswered);
  }
  if (network) {
    EXPECT_EQ(notes.chosen, true);
  }
  for (std::uint32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(Exchange(kAckAndCompletion.size()), kAckAndCompletion) << i;
    if (encapsulated) {
      EXPECT_EQ(network->sequence(), i);
    }
  }
  EXPECT_TRUE(notes.drops.empty());
}

TEST_P(CameraOnPort, ReadWithNothingWaitingGivesNothingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("NORMAL"));
  port->PurgeInput();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadNow().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_P(CameraOnPort, LinkPassesTheReplyAndShowsAnErrorReply) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("NORMAL"));
  link.SendCommand(20);
  EXPECT_TRUE(messages.messages.empty());
  ASSERT_NO_FATAL_FAILURE(OpenCamera("ERROR"));
  link.SendCommand(20);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});
}

// With fast replies a command's exchange ends at its completion, well before
// the fixed wait, and an error reply's at the error, with the box of the
// fixed wait; a camera that answers late is waited for no longer than the
// fixed wait.
TEST_P(CameraOnPort, FastRepliesEndAtTheAnswerWithTheSameBoxes) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("NORMAL"));
  settings.fastReplies = true;
  const auto start = std::chrono::steady_clock::now();
  link.SendCommand(20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(LastReply().end, ReplyEnd::Completion);
  EXPECT_TRUE(messages.messages.empty());

  ASSERT_NO_FATAL_FAILURE(OpenCamera("ERROR"));
  link.SendCommand(20);
  EXPECT_EQ(LastReply().end, ReplyEnd::ErrorReply);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});

  messages.messages.clear();
  ASSERT_NO_FATAL_FAILURE(OpenCamera("LATE"));
  const auto lateStart = std::chrono::steady_clock::now();
  link.SendCommand(20);
  EXPECT_GE(std::chrono::steady_clock::now() - lateStart, 100ms);
  EXPECT_EQ(messages.messages, std::vector<RecordedMessage>{ErrorBox("No VISCA response message")});
  std::this_thread::sleep_for(300ms);  // the late answer lands before the port closes
}

// On a camera that answers 250 ms after each message: the exchange sees
// nothing, and the next one's purge drops the late answer, so the link says
// no reply came.
TEST_P(CameraOnPort, LateReplyIsPurgedByTheNextExchange) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("LATE"));
  EXPECT_TRUE(Exchange().empty());
  std::this_thread::sleep_for(400ms);
  port->PurgeInput();
  EXPECT_TRUE(ReadNow().empty());
  link.SendCommand(20);
  EXPECT_EQ(messages.messages, std::vector<RecordedMessage>{ErrorBox("No VISCA response message")});
}

// A line or a stream that goes away fails an exchange within the next two,
// and the error box shows the system's text: Wine sees a pseudo-terminal
// that hangs up as a quiet line and fails the next write, Windows fails the
// read of an adapter pulled out, and a TCP camera's close fails the next
// exchange, and the exchange after connects again, the TCP camera taking the
// next connection. A datagram camera that has gone is only silent, as on
// Linux (Wine reports no "port unreachable", and the port asks Windows not
// to either).
TEST_P(CameraOnPort, CameraThatGoesAway) {
  ASSERT_NO_FATAL_FAILURE(OpenCamera("GONE"));
  EXPECT_EQ(Exchange(kAckAndCompletion.size()), kAckAndCompletion);
  std::uint32_t code = 0;
  Bytes reply{0};
  for (int i = 0; i < 3 && code == 0; ++i) {
    try {
      reply = Exchange();
    } catch (const CSerialException& e) {
      code = e.errorCode;
    }
  }
  if (GetParam().endRaises) {
    EXPECT_NE(code, 0u);
    char text[512];
    EXPECT_TRUE(CSerialException(code).DescribeError(text, sizeof text)) << code;
    if (GetParam().reconnects) {
      EXPECT_EQ(Exchange(kAckAndCompletion.size()), kAckAndCompletion)
          << "connected again, without Open";
      EXPECT_EQ(std::count(notes.events.begin(), notes.events.end(), ControlEvent::Reconnected), 1);
    }
  } else {
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(reply.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CameraOnPort, ::testing::ValuesIn(kForms), FormName);

// What only a COM port has: a line speed.
class CameraOnCom : public CameraOnPort {};

// Each exchange waits its 100 ms after the last byte has left the line, so
// at least 100 ms plus the message's line time pass from write to read. The
// spread is printed for the figures in docs/benchmarks.md; no upper bound is asserted.
TEST_P(CameraOnCom, ExchangeReadsNoSoonerThanTheWaitAfterTheLastByte) {
  for (int speed : {9600, 1200}) {
    ASSERT_NO_FATAL_FAILURE(OpenCamera("NORMAL", speed));
    const auto lineTime = std::chrono::microseconds(10 * kPowerOn.size() * 1'000'000 / speed);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      link.SendCommand(20);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_GE(took, 100ms + lineTime) << speed << " bit/s, exchange " << i;
      ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    EXPECT_TRUE(messages.messages.empty());
    std::sort(ms.begin(), ms.end());
    std::printf(
        "exchange at %d bit/s: median %.1f ms, worst %.1f ms (100 ms + %.2f ms line time)\n", speed,
        ms[ms.size() / 2], ms.back(), std::chrono::duration<double, std::milli>(lineTime).count());
  }
}

INSTANTIATE_TEST_SUITE_P(Com, CameraOnCom, ::testing::Values(kCom), FormName);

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
  // Both replies, however late a loaded machine brings them.
  Bytes reply;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::uint8_t buffer[128];
  while (reply.size() < kAckAndCompletion.size() && port.WaitForInput(deadline)) {
    reply.insert(reply.end(), buffer, buffer + port.Read(buffer, sizeof buffer));
  }
  EXPECT_EQ(reply, kAckAndCompletion);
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
