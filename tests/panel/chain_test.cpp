// Daisy chains on what only a real line or socket shows: the broadcasts go
// round a chain of virtual cameras on a line-paced pty at its speed, and over
// the network forms that may front a bridge to one. The panel's boxes and
// traffic for a chain are in chain_panel_test.cpp, on every camera kind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/broadcast.h"
#include "support/posix/link_fixture.h"
#include "support/posix/panel_fixture.h"
#include "support/serial_exchange.h"

namespace pelmar::testing {
namespace {

using link::BroadcastResult;
using protocol::Broadcast;
using protocol::BroadcastReplyStatus;
using Outcome = link::BroadcastResult::Outcome;

const Bytes kAddressSet{0x88, 0x30, 0x01, 0xFF};
const Bytes kInterfaceClear{0x88, 0x01, 0x00, 0x01, 0xFF};

RecordedMessage InformationBox(std::string text) {
  return {std::move(text), std::nullopt, model::MessageIcon::Information};
}

// A chain of N on a line-paced pty at a speed.
struct ChainLine {
  int cameras;
  int speed;
};

class ChainOnALine : public LinkFixture, public ::testing::WithParamInterface<ChainLine> {
 protected:
  void SetUp() override {
    camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.pacedLine = true});
    camera->MakeChain(GetParam().cameras);
    OpenSerial(camera->devicePath(), GetParam().speed);
  }
};

TEST_P(ChainOnALine, AddressSetCountsTheCamerasWithinTheWait) {
  const int n = GetParam().cameras;
  const auto start = std::chrono::steady_clock::now();
  const BroadcastResult result = link.SendBroadcast(Broadcast::AddressSet);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.outcome, Outcome::Answered);
  EXPECT_EQ(result.cameras, n);
  EXPECT_EQ(Bytes(result.bytes.begin(), result.bytes.end()),
            (Bytes{0x88, 0x30, static_cast<std::uint8_t>(n + 1), 0xFF}));
  // Ends when the reply is whole, not at the end of the wait.
  EXPECT_LT(took, protocol::kBroadcastWait);
  EXPECT_EQ(camera->Received(), std::vector<Bytes>{kAddressSet});
  EXPECT_TRUE(messages.messages.empty());

  EXPECT_EQ(link.SendBroadcast(Broadcast::InterfaceClear).outcome, Outcome::Answered);

  // Afterwards the last camera answers its own address with its own header.
  const model::CommandSlot power{.numCmdBytes = 3, .cmdBytes = {0x01, 0x04, 0x00}, .numValues = 1};
  table.slots[model::kFirstButtonSlot] = power;
  settings.cameraAddress = n;
  settings.replySupport = 1;
  link.SendCommand(model::kFirstButtonSlot);
  EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
  EXPECT_EQ(camera->Received().back().front(), 0x80 | n);
}

INSTANTIATE_TEST_SUITE_P(ChainsAndSpeeds, ChainOnALine,
                         ::testing::Values(ChainLine{1, 9600}, ChainLine{3, 9600},
                                           ChainLine{7, 9600}, ChainLine{1, 1200},
                                           ChainLine{3, 1200}, ChainLine{7, 1200}),
                         [](const ::testing::TestParamInfo<ChainLine>& info) {
                           return std::to_string(info.param.cameras) + "Cameras" +
                                  std::to_string(info.param.speed);
                         });

const Bytes kVersionReply{0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF};
// How long an exchange that must be answered may wait: it ends at the
// answer, so only a machine too loaded to bring it sooner ever waits long.
constexpr std::chrono::milliseconds kAnswerWait{10000};

Bytes VersionInquiry(int address) {
  return {static_cast<std::uint8_t>(0x80 | address), 0x09, 0x00, 0x02, 0xFF};
}

// A camera set to a line speed answers only when the port runs at it, as
// when the speeds are tried one by one; it still takes in (and records)
// what came at the others. One set to no speed answers at any.
TEST_F(LinkFixture, ACameraAnswersOnlyAtItsLineSpeed) {
  struct Case {
    const char* what;
    std::uint32_t cameraSpeed;
    int portSpeed;
    bool answers;
  };
  const Case cases[] = {
      {"below its speed", 38400, 9600, false},  {"one step below", 38400, 19200, false},
      {"at its speed", 38400, 38400, true},     {"above its speed", 38400, 115200, false},
      {"a camera at any speed", 0, 1200, true},
  };
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.lineSpeed = 38400});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Short waits where the wrong speeds are only ever met with silence; the
    // whole wait where an answer must come, however loaded the machine.
    link.SetBroadcastWaitForTesting(c.answers ? protocol::kBroadcastWait
                                              : std::chrono::milliseconds(200));
    if (c.cameraSpeed != 38400) {
      camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.lineSpeed = c.cameraSpeed});
    }
    camera->ClearReceived();
    OpenSerial(camera->devicePath(), c.portSpeed);
    const BroadcastResult clear = link.SendBroadcast(Broadcast::InterfaceClear);
    EXPECT_EQ(clear.outcome, c.answers ? Outcome::Answered : Outcome::NoAnswer);
    EXPECT_EQ(ExchangeOnPort(*serial, VersionInquiry(1),
                             c.answers ? kAnswerWait : std::chrono::milliseconds(200)),
              c.answers ? kVersionReply : Bytes{});
    EXPECT_TRUE(camera->WaitForReceived(2, kAnswerWait));
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{kInterfaceClear, VersionInquiry(1)}));
  }
}

class ChainPanel : public PanelFixture {
 protected:
  void StartChain(int cameras, sim::Behaviour behaviour = {}) {
    camera = MakeCamera(transport, behaviour);
    camera->MakeChain(cameras);
    view.texts[panel::kPortBox] = camera->portText();
    Act([&] { panel.OnOpen(); });
  }
};

// On the network: VISCA over IP gives each camera an address of its own, so
// udp: explains and sends nothing; udp-raw: and tcp: may front a serial
// bridge to a chain and broadcast as a line does.
class ChainOverTheNetwork : public ChainPanel,
                            public ::testing::WithParamInterface<sim::Transport> {
 protected:
  void SetUp() override {
    transport = GetParam();
    ChainPanel::SetUp();
  }
};

TEST_P(ChainOverTheNetwork, BroadcastsGoWhereAChainMayBe) {
  StartChain(3);
  view.messages.clear();
  Act([&] { station.chain.OnSetCameraAddresses(); });
  Act([&] { station.chain.OnClearCameraInterfaces(); });
  if (transport == sim::Transport::Udp) {
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0], view.messages[1]);
    EXPECT_EQ(view.messages[0].icon, model::MessageIcon::Information);
    EXPECT_NE(view.messages[0].text.find("udp:"), std::string::npos) << view.messages[0].text;
    EXPECT_TRUE(camera->Received().empty());
    return;
  }
  EXPECT_EQ(view.messages,
            (std::vector<RecordedMessage>{
                InformationBox("3 camera(s) found: addresses 1 to 3"),
                InformationBox("The chain answered: the cameras' interfaces are cleared")}));
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{kAddressSet, kInterfaceClear}));
}

INSTANTIATE_TEST_SUITE_P(NetworkForms, ChainOverTheNetwork,
                         ::testing::Values(sim::Transport::Udp, sim::Transport::UdpRaw,
                                           sim::Transport::Tcp),
                         TransportTestName);

}  // namespace
}  // namespace pelmar::testing
