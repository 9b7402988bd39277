// Faults of a camera on the network, seen from the operator's side: each gives
// its message (or none), nothing crashes, and a later "Open" works.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/escape_controls.h"
#include "link/exchange_log.h"
#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "panel/control_ids.h"
#include "support/posix/loopback_port.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/process.h"
#include "support/sample_command_files.h"
#include "system/posix/file_descriptor.h"

namespace pelmar::panel {
namespace {

using namespace std::chrono_literals;
using pelmar::testing::ErrorBox;
using pelmar::testing::FailureBox;
using pelmar::testing::RecordedMessage;
using sim::Bytes;
using sim::ReplyStyle;
using sim::Transport;

constexpr const char* kCommands = pelmar::testing::kTwoRowsAndAButtonCommandFile;

std::string ResolverText(int code) {
  return ::gai_strerror(code);
}

// Reply support on and a file with two rows and a button loaded.
class NetworkFaultTest : public pelmar::testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    SetReplySupport(true);
    Load(kCommands);
  }

  void Open(const std::string& portText) {
    view.texts[kPortBox] = portText;
    Act([&] { panel.OnOpen(); });
  }

  void Press() {
    Act([&] { panel.OnCommandButton(1); });
  }

  // Press and sweep without a word; the camera gets exactly the command and
  // both inquiries.
  void ExpectTheCameraServesThePanel() {
    view.messages.clear();
    camera->ClearReceived();
    camera->SetBehaviour({});
    camera->SetInquiryValue({0x04, 0x4C}, {0x13});
    Press();
    Act([&] { panel.OnConnect(); });
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF},
                                                      {0x81, 0x09, 0x04, 0x4C, 0xFF},
                                                      {0x81, 0x09, 0x04, 0x4B, 0xFF}}));
    EXPECT_EQ(view.texts[kSliderRows[0].valueBox], "19");
  }

  void ExpectClosedWithConnectOff() {
    EXPECT_FALSE(panel.link().port().IsOpen());
    EXPECT_FALSE(view.enabled[kConnectButton]);
  }

  // The latest reply record, after any records of dropped datagrams.
  const link::ExchangeRecord& LastReply() {
    const link::ExchangeLog& log = panel.link().log();
    return log.at(log.size() - 1);
  }

  // The trace lines, from record `from` on, that hold `text`.
  std::vector<std::string> TraceLinesWith(const std::string& text, std::size_t from = 0) {
    const link::ExchangeLog& log = panel.link().log();
    std::vector<std::string> lines;
    for (std::size_t i = from; i < log.size(); ++i) {
      const std::string line = link::FormatTraceLine(log.at(i));
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(NetworkFaultTest, PortBoxTextsThatNameNoCameraGiveTheResolversText) {
  struct Case {
    std::string text;
    int code;
  };
  const Case cases[] = {
      // The guard and the resolver see the whole text, NUL and all.
      {std::string("udp:127.0.0.1\0.invalid", 23), EAI_NONAME},
      {std::string("tcp:localhost\0.invalid", 23), EAI_NONAME},
      {"udp-raw:camera\n.invalid", EAI_NONAME},
      {"udp:camera.invalid", EAI_NONAME},
      {"udp-raw:camera.invalid:52381", EAI_NONAME},
      {"tcp:Camera.Invalid.", EAI_NONAME},
      {"udp:", EAI_NONAME},
      {"tcp:[::1", EAI_NONAME},
      {"udp:127.0.0.1:0", EAI_SERVICE},
      {"udp-raw:127.0.0.1:65536", EAI_SERVICE},
      {"tcp:127.0.0.1:", EAI_SERVICE},
      {"tcp:127.0.0.1:http", EAI_SERVICE},
  };
  StartCamera();  // open before each failing Open, which closes it first
  for (const Case& c : cases) {
    SCOPED_TRACE(link::EscapeControls(c.text));
    view.messages.clear();
    Open(c.text);
    EXPECT_EQ(view.messages, std::vector<RecordedMessage>{FailureBox(ResolverText(c.code))});
    ExpectClosedWithConnectOff();
  }
  Open(camera->devicePath());
  ExpectTheCameraServesThePanel();
}

// A TCP socket bound to a free loopback port, and its address.
struct LoopbackTcpSocket {
  LoopbackTcpSocket() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  }
  std::string PortText() const {
    return "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }

  system::FileDescriptor socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
};

TEST_F(NetworkFaultTest, ARefusedConnectionGivesTheSystemsText) {
  // Bound but not listening: the loopback answers a connection with a reset.
  const LoopbackTcpSocket closedPort;
  Open(closedPort.PortText());
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>{FailureBox("Connection refused")});
  ExpectClosedWithConnectOff();

  transport = Transport::Tcp;
  StartCamera();
  ExpectTheCameraServesThePanel();
}

TEST_F(NetworkFaultTest, AConnectionNeitherMadeNorRefusedTimesOut) {
  // A listener that never accepts, its queue filled: the loopback then drops
  // further connection requests unanswered, as a host that has gone silent.
  const LoopbackTcpSocket listener;
  ASSERT_EQ(::listen(listener.socket.get(), 0), 0);
  std::vector<system::FileDescriptor> queued;
  for (int i = 0; i < 4; ++i) {
    queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&listener.address),
              sizeof listener.address);
  }
  // The queue is full once the first has connected.
  pollfd first{queued.front().get(), POLLOUT, 0};
  ASSERT_EQ(::poll(&first, 1, 10000), 1);
  Open(listener.PortText());
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>{FailureBox("Connection timed out")});
  ExpectClosedWithConnectOff();
}

TEST_F(NetworkFaultTest, TheCameraClosingTheConnectionMidSweepEndsItAndTheNextActionReconnects) {
  transport = Transport::Tcp;
  StartCamera({ReplyStyle::Normal, {}, 0, 2});  // closes on the second inquiry
  camera->SetInquiryValue({0x04, 0x4C}, {0x12});
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(view.texts[kSliderRows[0].valueBox], "18");
  EXPECT_EQ(view.texts[kSliderRows[1].nameBox], "---") << "the sweep ended at the second row";
  EXPECT_EQ(panel.table().freshLoad, 1);
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>{FailureBox("Connection reset by peer")});

  // The next action connects again on its own, with no "Open", and sends
  // only its own message: nothing of the failed sweep goes again.
  const std::size_t before = panel.link().log().size();
  view.messages.clear();
  camera->ClearReceived();
  Press();
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}));
  const std::vector<std::string> reconnects = TraceLinesWith("\treopened\t", before);
  ASSERT_EQ(reconnects.size(), 1u);
  EXPECT_TRUE(reconnects[0].ends_with(
      "\tthe connection to the camera had ended: connected again to 127.0.0.1:" +
      std::to_string(camera->networkPort())))
      << reconnects[0];
  ExpectTheCameraServesThePanel();
  EXPECT_EQ(TraceLinesWith("\treopened\t", before).size(), 1u) << "connected again once";
}

// A camera that ends the connection while the operator is idle, as many close
// idle ones: the next action finds the end before it writes, which fails
// nothing of it. It connects again, sends its message once and is answered
// without a box, and the trace says so; the action after it goes on the same
// connection.
TEST_F(NetworkFaultTest, AConnectionEndedWhileIdleIsConnectedAgainByTheNextActionWithoutABox) {
  struct Case {
    const char* what;
    bool fastReplies;
  };
  const Case cases[] = {{"the fixed wait", false}, {"fast replies", true}};
  transport = Transport::Tcp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.SetFastReplies(c.fastReplies);
    StartCamera();
    Press();
    ASSERT_TRUE(view.messages.empty()) << view.messages.front();
    camera->EndConnection();
    // The end has reached the port: the idle time is over.
    ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + 5s));

    const std::size_t before = panel.link().log().size();
    camera->ClearReceived();
    Press();
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}))
        << "sent once, on the new connection";
    const std::vector<std::string> reconnects = TraceLinesWith("\treopened\t", before);
    ASSERT_EQ(reconnects.size(), 1u);
    EXPECT_TRUE(reconnects[0].ends_with(
        "\tthe connection to the camera had ended: connected again to 127.0.0.1:" +
        std::to_string(camera->networkPort())))
        << reconnects[0];
    ExpectTheCameraServesThePanel();
    EXPECT_EQ(TraceLinesWith("\treopened\t", before).size(), 1u) << "connected again once";
  }
}

// The virtual camera's program on a stream, dropping each connection on its
// 3rd message: the press that meets the end says so in the system's words;
// the press after connects again by itself and the trace says so. Killed, the
// camera is not reached: the press after finds the end before it writes and
// connects again, which is refused (the connection's own error, at each
// press); started again on its port, the next press reaches it.
TEST_F(NetworkFaultTest, ACameraProgramThatEndsTheConnectionIsReachedAgainAtTheNextAction) {
  auto startProgram = [](const std::string& port) {
    return std::make_unique<pelmar::testing::StartedProcess>(std::vector<std::string>{
        PELMAR_CAMERA_PATH, "--tcp", port, "--listen", "127.0.0.1", "--vanish-after", "3"});
  };
  // The port is held for the whole test by a socket that never listens, and
  // each program listens beside it: while the camera is killed, a
  // connection is refused, and no other socket (nor the panel's own new
  // connection, given that number, which would reach itself) takes the
  // number before the camera starts again on it.
  const system::FileDescriptor held = pelmar::testing::HoldPort(SOCK_STREAM, "127.0.0.1", 0);
  const std::string number = std::to_string(pelmar::testing::BoundPort(held));
  std::unique_ptr<pelmar::testing::StartedProcess> program = startProgram(number);
  const std::string portText = program->FirstLine();
  ASSERT_EQ(portText, "tcp:127.0.0.1:" + number);
  Open(portText);
  ASSERT_TRUE(panel.link().port().IsOpen());
  const std::string reconnected = "\tthe connection to the camera had ended: connected again to " +
                                  portText.substr(std::string("tcp:").size());
  const RecordedMessage reset = FailureBox("Connection reset by peer");
  const RecordedMessage refused = FailureBox("Connection refused");
  struct Step {
    const char* what;
    std::vector<RecordedMessage> boxes;
    bool reconnects;  // the trace of the press holds the reconnection
  };
  const Step served[] = {
      {"the 1st message", {}, false},
      {"the 2nd message", {}, false},
      {"the 3rd message: the camera ends the connection", {reset}, false},
      {"the next press connects again", {}, true},
      {"its 2nd message on the new connection", {}, false},
  };
  auto press = [&](const Step& step) {
    SCOPED_TRACE(step.what);
    const std::size_t before = panel.link().log().size();
    view.messages.clear();
    Press();
    EXPECT_EQ(view.messages, step.boxes);
    const std::vector<std::string> lines = TraceLinesWith("\treopened\t", before);
    ASSERT_EQ(lines.size(), step.reconnects ? 1u : 0u);
    if (step.reconnects) {
      EXPECT_TRUE(lines[0].ends_with(reconnected)) << lines[0];
    }
  };
  for (const Step& step : served) press(step);

  ::kill(program->pid(), SIGKILL);
  program->Wait();
  ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + 5s))
      << "the end has reached the port";
  const Step gone[] = {
      {"killed: the press finds the end and connects again, refused", {refused}, false},
      {"nobody listens: the connection is refused", {refused}, false},
      {"and again at the next press", {refused}, false},
  };
  for (const Step& step : gone) press(step);
  EXPECT_TRUE(panel.link().port().IsOpen()) << "the port waits for the camera, as opened";

  program = startProgram(number);
  ASSERT_EQ(program->FirstLine(), portText);
  press({"started again on its port: the next press reaches it", {}, true});
  press({"and the press after that", {}, false});
  ::kill(program->pid(), SIGTERM);
  const pelmar::testing::ProcessResult r = program->Wait();
  EXPECT_EQ(r.err, "");
}

TEST_F(NetworkFaultTest, StaleBytesOnAStreamAreAllCleanedOutBeforeTheExchange) {
  transport = Transport::Tcp;
  StartCamera();
  // Far more than one clean-out read takes at a time.
  camera->SendRaw(Bytes(150'000, 0x00));
  std::this_thread::sleep_for(200ms);
  ExpectTheCameraServesThePanel();
}

TEST_F(NetworkFaultTest, TheSequenceResetAndItsReplyAreRecordedWithTheCamerasAddress) {
  transport = Transport::Udp;
  StartCamera();
  const link::ExchangeLog& log = panel.link().log();
  ASSERT_EQ(log.size(), 3u);
  const std::string address = "127.0.0.1:" + std::to_string(camera->networkPort());
  struct Row {
    link::Direction direction;
    link::RecordOutcome outcome;
    std::string words;
  };
  const Row rows[] = {
      {link::Direction::Sent, link::RecordOutcome::Sent, "sequence reset to " + address},
      {link::Direction::Received, link::RecordOutcome::Passed,
       "control reply from " + address + ": counting anew"},
      {link::Direction::Received, link::RecordOutcome::Passed, "camera at " + address},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].words);
    const link::ExchangeRecord& record = log.at(i);
    EXPECT_EQ(record.kind, link::MessageKind::Control);
    EXPECT_EQ(record.direction, rows[i].direction);
    EXPECT_EQ(record.outcome, rows[i].outcome);
    const std::string line = link::FormatTraceLine(record);
    EXPECT_TRUE(line.ends_with("\t" + rows[i].words)) << line;
  }
  EXPECT_EQ(link::HexBytes(log.at(0).data()), "02 00 00 01 00 00 00 00 01");
  EXPECT_EQ(link::HexBytes(log.at(1).data()), "02 01 00 01 00 00 00 00 01");
}

// The faults that only datagrams have.
class DatagramFaultTest : public NetworkFaultTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    transport = GetParam();
    NetworkFaultTest::SetUp();
  }
};

TEST_P(DatagramFaultTest, AFloodOrAnOversizedDatagramGivesTheFirst128BytesAndNoMessage) {
  struct Case {
    const char* what;
    ReplyStyle style;
  };
  const Case cases[] = {
      {"fifty datagrams of 3 bytes", ReplyStyle::Flood},
      {"one datagram of 300 bytes", ReplyStyle::Oversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCamera({c.style});
    view.messages.clear();
    Press();
    EXPECT_TRUE(view.messages.empty());
    const link::ExchangeRecord& reply = LastReply();
    EXPECT_EQ(reply.outcome, link::RecordOutcome::Passed);
    ASSERT_EQ(reply.length, 128u);
    EXPECT_EQ(link::HexBytes(reply.data().first(6)), "90 41 FF 90 51 FF");
    // What the read left behind is purged before the next exchange.
    ExpectTheCameraServesThePanel();
  }
}

TEST_P(DatagramFaultTest, AStrangersDatagramIsDroppedAndNoted) {
  StartCamera({.stray = sim::Stray::OtherSender});
  view.messages.clear();
  Press();
  EXPECT_TRUE(view.messages.empty()) << "the stranger's error reply was not taken";
  const link::ExchangeLog& log = panel.link().log();
  ASSERT_GE(log.size(), 3u);
  const link::ExchangeRecord& dropped = log.at(log.size() - 2);
  EXPECT_EQ(dropped.outcome, link::RecordOutcome::Dropped);
  EXPECT_EQ(dropped.dropReason, protocol::DropReason::OtherSender);
  EXPECT_TRUE(link::FormatTraceLine(dropped).find("\tdropped\t") != std::string::npos);
  EXPECT_EQ(LastReply().outcome, link::RecordOutcome::Passed);
  ExpectTheCameraServesThePanel();
}

INSTANTIATE_TEST_SUITE_P(Transports, DatagramFaultTest,
                         ::testing::Values(Transport::Udp, Transport::UdpRaw),
                         pelmar::testing::TransportTestName);

// Name forms on every network transport: a bracketed IPv6 loopback address,
// and the speed box read as always though a network camera has no speed.
class NetworkOpenTest : public NetworkFaultTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    transport = GetParam();
    NetworkFaultTest::SetUp();
  }
};

TEST_P(NetworkOpenTest, IPv6InBracketsAndTheSpeedBoxStillAskedFor) {
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, transport, 0, "::1");
  ASSERT_NE(camera->portText().find("[::1]:"), std::string::npos);
  // "Open" asks for a speed in its usual step, as for a serial port ...
  for (const char* speed : {"", "no speed at all"}) {
    SCOPED_TRACE(speed);
    view.messages.clear();
    view.texts[kSpeedBox] = speed;
    Open(camera->portText());
    EXPECT_EQ(view.messages,
              std::vector<RecordedMessage>{ErrorBox("Please select comport speed!")});
    ExpectClosedWithConnectOff();
  }
  // ... but a network camera has no line to set it on: any number does.
  view.messages.clear();
  view.texts[kSpeedBox] = "1";
  Open(camera->portText());
  EXPECT_TRUE(panel.link().port().IsOpen());
  EXPECT_TRUE(view.enabled[kConnectButton]);
  ExpectTheCameraServesThePanel();
}

INSTANTIATE_TEST_SUITE_P(Transports, NetworkOpenTest,
                         ::testing::Values(Transport::Udp, Transport::UdpRaw, Transport::Tcp),
                         pelmar::testing::TransportTestName);

}  // namespace
}  // namespace pelmar::panel
