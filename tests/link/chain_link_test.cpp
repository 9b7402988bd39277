// The broadcasts of a daisy chain and the version inquiry on the link, on
// every test camera this system has: in memory, and on a pty where there are
// pseudo-terminals. Chains on a paced line, at each line speed, and in the
// panel are in chain_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/broadcast.h"
#include "support/link_harness.h"
#include "support/serial_exchange.h"
#include "support/test_camera.h"

namespace pelmar::testing {
namespace {

using link::BroadcastResult;
using protocol::Broadcast;
using protocol::BroadcastReplyStatus;
using Outcome = link::BroadcastResult::Outcome;

// The third byte is the address offered to the first camera. A reply carries the next free one, so
// a chain of three turns 0x01 into 0x04.
const Bytes kAddressSet{0x88, 0x30, 0x01, 0xFF};
const Bytes kInterfaceClear{0x88, 0x01, 0x00, 0x01, 0xFF};

TEST(BroadcastReply, IsWalkedByTheBroadcastsOwnRule) {
  struct Case {
    const char* what;
    Bytes bytes;
    Broadcast which;
    BroadcastReplyStatus status;
    int cameras;
    // Counted even where the status is Incomplete, but only for a change that has its closing
    // 0xFF.
    std::size_t networkChanges;
  };
  const auto A = Broadcast::AddressSet;
  const auto C = Broadcast::InterfaceClear;
  const auto Answered = BroadcastReplyStatus::Answered;
  const auto Incomplete = BroadcastReplyStatus::Incomplete;
  const auto Not = BroadcastReplyStatus::NotTheReply;
  const auto NoneAddressed = BroadcastReplyStatus::NoneAddressed;
  // For the Address Set the camera count is the third byte less one: 0x02 gives 1 and 0x08 gives
  // 7, while 0x09 would need an eighth address and is no reply. The status also depends on the
  // broadcast sent: 88 30 02 FF answers an Address Set but not an IF_Clear.
  const Case cases[] = {
      {"nothing yet", {}, A, Incomplete, 0, 0},
      {"one camera", {0x88, 0x30, 0x02, 0xFF}, A, Answered, 1, 0},
      {"seven cameras, the most a chain holds", {0x88, 0x30, 0x08, 0xFF}, A, Answered, 7, 0},
      {"eight would be one past what addresses reach", {0x88, 0x30, 0x09, 0xFF}, A, Not, 0, 0},
      {"the message back unchanged: a reply, but no camera took an address", kAddressSet, A,
       NoneAddressed, 0, 0},
      {"the message back unchanged behind a network change",
       {0xB0, 0x38, 0xFF, 0x88, 0x30, 0x01, 0xFF},
       A,
       NoneAddressed,
       0,
       1},
      {"still arriving", {0x88, 0x30, 0x04}, A, Incomplete, 0, 0},
      {"an error reply", {0x90, 0x60, 0x02, 0xFF}, A, Not, 0, 0},
      {"a network change in front", {0xB0, 0x38, 0xFF, 0x88, 0x30, 0x04, 0xFF}, A, Answered, 3, 1},
      {"a network change still arriving", {0x90, 0x38}, A, Incomplete, 0, 0},
      {"a network change alone: the reply may still follow",
       {0x90, 0x38, 0xFF},
       A,
       Incomplete,
       0,
       1},
      {"a network change alone before the IF_Clear's reply",
       {0x90, 0x38, 0xFF},
       C,
       Incomplete,
       0,
       1},
      {"the IF_Clear back round the chain", kInterfaceClear, C, Answered, 0, 0},
      {"part of the IF_Clear", {0x88, 0x01, 0x00}, C, Incomplete, 0, 0},
      {"an Address Set reply to an IF_Clear", {0x88, 0x30, 0x02, 0xFF}, C, Not, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const protocol::BroadcastReply reply = protocol::WalkBroadcastReply(c.bytes, c.which);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.cameras, c.cameras);
    EXPECT_EQ(reply.networkChanges, c.networkChanges);
  }
}

// Runs each test on one kind of camera, given by the parameter. A test makes the camera, shapes it
// (chain, version), opens it in the harness's link, then talks through SendBroadcast or directly
// on the port.
class ChainLink : public ::testing::TestWithParam<CameraKind>, public LinkHarness {
 protected:
  void SetUp() override { settings.cameraAddress = 1; }

  // Destroyed before the harness's own members, the link among them, because it belongs to the
  // derived class. The loops assign a new camera on each pass, and the old one goes only after its
  // successor has been made.
  std::unique_ptr<TestCamera> camera;
};

// A chain that does not answer as it should.
TEST_P(ChainLink, ABroadcastThatDoesNotComeBackIsToldApart) {
  struct Case {
    const char* what;
    int chain;  // 0: one camera, no chain
    sim::Behaviour behaviour;
    Broadcast which;
    Outcome outcome;
    // What the result must hand back exactly as it came, also when it is not the reply; empty for
    // silence.
    Bytes bytes;
  };
  const Bytes error{0x90, 0x60, 0x02, 0xFF};
  const Bytes networkChange{0x90, 0x38, 0xFF};
  // The lone network change is where the link and the walk differ: WalkBroadcastReply calls those
  // bytes Incomplete because more may follow, while the link has to end with an outcome and
  // reports NetworkChange.
  const Case cases[] = {
      {"a silent camera that is no chain",
       0,
       {sim::ReplyStyle::Silent},
       Broadcast::AddressSet,
       Outcome::NoAnswer,
       {}},
      {"a silent chain",
       3,
       {sim::ReplyStyle::Silent},
       Broadcast::AddressSet,
       Outcome::NoAnswer,
       {}},
      {"an error reply instead",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = error},
       Broadcast::AddressSet,
       Outcome::NotTheReply,
       error},
      {"the Address Set back as it went",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = kAddressSet},
       Broadcast::AddressSet,
       Outcome::NoneAddressed,
       kAddressSet},
      {"only a network change back from the Address Set",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = networkChange},
       Broadcast::AddressSet,
       Outcome::NetworkChange,
       networkChange},
      {"the IF_Clear unanswered",
       3,
       {sim::ReplyStyle::Silent},
       Broadcast::InterfaceClear,
       Outcome::NoAnswer,
       {}},
      {"the IF_Clear answered with an error",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = error},
       Broadcast::InterfaceClear,
       Outcome::NotTheReply,
       error},
      {"only a network change back from the IF_Clear",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = networkChange},
       Broadcast::InterfaceClear,
       Outcome::NetworkChange,
       networkChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera = GetParam().make(1, c.behaviour);
    // With 0 the camera is left as made, so the first case covers silence from a camera that was
    // never put in a chain.
    if (c.chain) camera->MakeChain(c.chain);
    camera->OpenIn(link);
    const BroadcastResult result = link.SendBroadcast(c.which);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(Bytes(result.bytes.begin(), result.bytes.end()), c.bytes);
  }
}

// Header 0x90 for address 1, then 0x50, the seven version bytes and the closing 0xFF. It holds
// only for a camera at address 1 that still has its default version.
const Bytes kVersionReply{0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF};
// How long an exchange that must be answered may wait: it ends at the
// answer, so only a machine too loaded to bring it sooner ever waits long.
constexpr std::chrono::milliseconds kAnswerWait{10000};

// Address 1 gives the header 0x81 and address 7 gives 0x87. An address of 8 would give 0x88, the
// broadcast header, so callers stay within 1 to 7.
Bytes VersionInquiry(int address) {
  return {static_cast<std::uint8_t>(0x80 | address), 0x09, 0x00, 0x02, 0xFF};
}

// A lone camera answers both broadcasts as a chain of one: it takes address
// 1 from the Address Set, whatever it was made at, and answers there.
TEST_P(ChainLink, ASingleCameraAnswersBothBroadcastsAndTakesAddressOne) {
  // Starting at 3 shows that the Address Set really moves the camera; starting at 1 could not tell
  // a new address from the old one.
  for (const int madeAt : {1, 3}) {
    SCOPED_TRACE("made at address " + std::to_string(madeAt));
    camera = GetParam().make(madeAt, {});
    camera->OpenIn(link);
    const BroadcastResult addressSet = link.SendBroadcast(Broadcast::AddressSet);
    EXPECT_EQ(addressSet.outcome, Outcome::Answered);
    EXPECT_EQ(addressSet.cameras, 1);
    EXPECT_EQ(Bytes(addressSet.bytes.begin(), addressSet.bytes.end()),
              (Bytes{0x88, 0x30, 0x02, 0xFF}));
    const BroadcastResult clear = link.SendBroadcast(Broadcast::InterfaceClear);
    EXPECT_EQ(clear.outcome, Outcome::Answered);
    EXPECT_EQ(Bytes(clear.bytes.begin(), clear.bytes.end()), kInterfaceClear);
    EXPECT_EQ(ExchangeOnPort(link.port(), VersionInquiry(1), kAnswerWait), kVersionReply);
    // The old address must now be silent. Silence is only proved by letting the wait run out,
    // hence 200 ms here and not kAnswerWait. A camera made at 1 has no old address to try.
    if (madeAt != 1) {
      EXPECT_EQ(ExchangeOnPort(link.port(), VersionInquiry(madeAt), std::chrono::milliseconds(200)),
                Bytes{});
    }
  }
}

// Every camera answers the version inquiry: y0 50, vendor, model, ROM
// version, sockets.
TEST_P(ChainLink, TheVersionInquiryGetsTheCamerasVersion) {
  struct Case {
    const char* what;
    int address;
    // Without a value SetVersion is not called, and the reply shows the version the camera was
    // made with.
    std::optional<sim::VersionBytes> version;
    Bytes reply;
  };
  const Case cases[] = {
      {"the default", 1, std::nullopt, kVersionReply},
      {"one set", 1, sim::VersionBytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x01},
       Bytes{0x90, 0x50, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x01, 0xFF}},
      {"at address 7, under its header", 7, std::nullopt,
       Bytes{0xF0, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No Address Set is sent in this test, so the camera still answers at the address it was made
    // with. At 7 its reply header is (7 + 8) << 4 = 0xF0.
    camera = GetParam().make(c.address, {});
    if (c.version) camera->SetVersion(*c.version);
    camera->OpenIn(link);
    EXPECT_EQ(ExchangeOnPort(link.port(), VersionInquiry(c.address), kAnswerWait), c.reply);
  }
}

// Each camera of a chain answers the version inquiry at its address once the
// Address Set has numbered them; before, only the first.
TEST_P(ChainLink, AChainOfThreeAnswersTheVersionAtEachAddress) {
  const sim::VersionBytes version{0x00, 0x01, 0x05, 0x19, 0x02, 0x10, 0x02};
  // The version has to reach all three cameras whether it is set before MakeChain or after it, so
  // both orders are run.
  for (const bool setBeforeTheChain : {true, false}) {
    SCOPED_TRACE(setBeforeTheChain ? "version set before the chain" : "set after");
    camera = GetParam().make(1, {});
    if (setBeforeTheChain) camera->SetVersion(version);
    camera->MakeChain(3);
    if (!setBeforeTheChain) camera->SetVersion(version);
    camera->OpenIn(link);
    // Must come before the Address Set, which would give the second camera this address and make
    // it answer.
    EXPECT_EQ(ExchangeOnPort(link.port(), VersionInquiry(2), std::chrono::milliseconds(200)),
              Bytes{});
    // Also the step that numbers the cameras for the loop below; a wrong count is reported, but
    // the loop still runs.
    EXPECT_EQ(link.SendBroadcast(Broadcast::AddressSet).cameras, 3);
    for (int address = 1; address <= 3; ++address) {
      // The header carries the sender's address: 0x90, 0xA0 and 0xB0 for cameras 1 to 3. Comparing
      // the whole reply therefore shows which camera spoke as well as its version.
      Bytes reply{static_cast<std::uint8_t>((address + 8) << 4), 0x50};
      reply.insert(reply.end(), version.begin(), version.end());
      reply.push_back(0xFF);
      EXPECT_EQ(ExchangeOnPort(link.port(), VersionInquiry(address), kAnswerWait), reply)
          << "address " << address;
    }
  }
}

// Runs each ChainLink test once for every kind LineCameraKinds returns. The kind's name becomes
// part of the test's name, so GoogleTest needs it to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cameras, ChainLink, ::testing::ValuesIn(LineCameraKinds()),
                         [](const auto& info) { return CameraKindName(info.param); });

}  // namespace
}  // namespace pelmar::testing
