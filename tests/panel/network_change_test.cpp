// A Network Change (x0 38 FF) that a camera sends between two exchanges, as
// one does when it powers up or the chain is cabled anew: the next
// exchange's purge still discards it, but names it first; and once the
// operator has set the camera addresses, the panel asks, after the action,
// whether to set them again. On each camera a line can reach: in memory on
// every system, and the virtual camera on a pty where the system has one.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/trace_line.h"
#include "link/traffic_lines.h"
#include "protocol/broadcast.h"
#include "support/link_harness.h"
#include "support/panel_fixture.h"
#include "support/sample_slots.h"
#include "support/test_camera.h"
#include "transport/serial_exception.h"

namespace pelmar::testing {
namespace {

using namespace std::chrono_literals;
using link::ExchangeRecord;
using link::RecordOutcome;

const Bytes kNetworkChange{0x90, 0x38, 0xFF};
const Bytes kAddressSet{0x88, 0x30, 0x01, 0xFF};
constexpr char kNoticedWords[] =
    "Network change: set the addresses again (it came between exchanges: noticed, then purged)";
constexpr char kQuestion[] =
    "The camera chain has changed (Network Change). Set the camera addresses again?";

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  std::stringstream in(line);
  for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
  return columns;
}

Bytes BytesOf(const ExchangeRecord& record) {
  return Bytes(record.data().begin(), record.data().end());
}

TEST(FindNetworkChange, LooksOnlyWhereAMessageStarts) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::size_t> found;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one alone", kNetworkChange, {0}},
      {"another camera's", {0xB0, 0x38, 0xFF}, {0}},
      {"behind a completion", {0x90, 0x51, 0xFF, 0x90, 0x38, 0xFF}, {3}},
      {"two in a row", {0x90, 0x38, 0xFF, 0xA0, 0x38, 0xFF}, {0, 3}},
      {"cut before its terminator", {0x90, 0x38}, {}},
      {"inside a message, as a value's bytes", {0x90, 0x50, 0x90, 0x38, 0xFF}, {}},
      {"a command's header is no reply's", {0x81, 0x38, 0xFF}, {}},
      {"0x38 followed by no terminator", {0x90, 0x38, 0x00, 0xFF}, {}},
      {"after the tail of a message", {0x38, 0xFF, 0x90, 0x38, 0xFF}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> found;
    for (std::size_t at = protocol::FindNetworkChange(c.bytes); at < c.bytes.size();
         at = protocol::FindNetworkChange(c.bytes, at + protocol::kNetworkChangeLength)) {
      found.push_back(at);
    }
    EXPECT_EQ(found, c.found);
  }
}

// A port that gives what a test scripts, one block a read, or the same full
// buffer for ever; it counts its reads and purges.
class ScriptedPort final : public transport::CameraPort {
 public:
  bool IsOpen() const override { return true; }
  void Close() noexcept override {}
  void PurgeInput() override { ++purges; }
  std::size_t Write(const std::uint8_t*, std::size_t count) override { return count; }
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override {
    ++reads;
    if (failReads) transport::ThrowSerialException(5);
    Bytes block;
    if (endless) {
      while (block.size() < maximum) block.insert(block.end(), {0x90, 0x41, 0xFF});
    } else if (!blocks.empty()) {
      block = blocks.front();
      blocks.pop_front();
    }
    const std::size_t n = std::min(block.size(), maximum);
    std::copy_n(block.begin(), n, buffer);
    return n;
  }

  std::deque<Bytes> blocks;
  bool endless = false;
  bool failReads = false;
  int reads = 0;
  int purges = 0;
};

// Exactly `count` bytes (4 or more) of whole replies: acknowledges behind
// one inquiry reply that takes up the rest.
Bytes Filler(std::size_t count) {
  Bytes bytes{0x90, 0x50};
  bytes.resize(2 + count % 3, 0x01);
  bytes.push_back(0xFF);
  while (bytes.size() < count) bytes.insert(bytes.end(), {0x90, 0x41, 0xFF});
  return bytes;
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the look before a purge costs and finds: one read that gives 0 when
// nothing waits, never more than its bound, and whatever the reads give, the
// purge after them.
TEST(PurgeNoticingNetworkChanges, LooksAtABoundedAmountThenPurges) {
  constexpr std::size_t kBuffer = protocol::kMessageBufferSize;
  struct Case {
    const char* what;
    std::deque<Bytes> blocks;
    bool endless = false;
    bool failReads = false;
    int reads;
    std::vector<Bytes> noticed;
  };
  const Case cases[] = {
      {"nothing arrived: one read that gives 0", {}, false, false, 1, {}},
      {"stale replies without a change",
       {{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
       false,
       false,
       1,
       {}},
      {"two changes among stale replies",
       {{0x90, 0x51, 0xFF, 0x90, 0x38, 0xFF, 0xA0, 0x38, 0xFF}},
       false,
       false,
       1,
       {kNetworkChange, {0xA0, 0x38, 0xFF}}},
      {"a port that never stops sending: the bound, then the purge",
       {},
       true,
       false,
       link::ViscaLink::kReadsBeforePurge,
       {}},
      {"a change in the read after a full one",
       {Filler(kBuffer), Joined(Filler(6), kNetworkChange)},
       false,
       false,
       2,
       {kNetworkChange}},
      // The first read ends inside a change; the second begins inside it and
      // is looked at from its terminator on, where the next one stands.
      {"a change cut by the end of a read is passed by, the next found",
       {Joined(Filler(kBuffer - 2), {0x90, 0x38}), {0xFF, 0xB0, 0x38, 0xFF}},
       false,
       false,
       2,
       {{0xB0, 0x38, 0xFF}}},
      {"a read that begins inside a message takes nothing there for a change",
       {Joined(Filler(kBuffer - 2), {0x90, 0x50}), {0xA0, 0x38, 0xFF}},
       false,
       false,
       2,
       {}},
      {"a read that raises: nothing recorded, the purge still runs", {}, false, true, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkHarness harness;
    ScriptedPort& port = harness.link.Attach(std::make_unique<ScriptedPort>());
    port.blocks = c.blocks;
    port.endless = c.endless;
    port.failReads = c.failReads;
    EXPECT_NO_THROW(harness.link.PurgeNoticingNetworkChanges());
    EXPECT_EQ(port.reads, c.reads);
    EXPECT_EQ(port.purges, 1);
    std::vector<Bytes> noticed;
    for (std::size_t i = 0; i < harness.link.log().size(); ++i) {
      const ExchangeRecord& record = harness.link.log().at(i);
      EXPECT_EQ(record.outcome, RecordOutcome::NetworkChange);
      EXPECT_TRUE(record.beforeExchange);
      noticed.push_back(BytesOf(record));
    }
    EXPECT_EQ(noticed, c.noticed);
    EXPECT_EQ(harness.link.networkChangesSeen(), c.noticed.size());
    EXPECT_TRUE(harness.messages.messages.empty());
  }
}

// A camera link whose port is open to a camera of the test's kind, as
// "Open" leaves it.
class NetworkChangeOnALink : public ::testing::TestWithParam<CameraKind>, public LinkHarness {
 protected:
  void SetUp() override {
    camera = GetParam().make(1, {});
    camera->OpenIn(link);
    settings.cameraAddress = 1;
  }

  std::unique_ptr<TestCamera> camera;
};

// Every kind of exchange that purges: a Network Change sent after one
// exchange and before the next is that next exchange's first record, in the
// trace and the traffic view, and the exchange then reads its own reply and
// nothing stale.
TEST_P(NetworkChangeOnALink, ANetworkChangeBetweenExchangesIsNamedAndPurged) {
  constexpr int kButton = model::kFirstButtonSlot;
  table.slots[0] = ZoomSlot();
  table.slots[static_cast<std::size_t>(kButton)] = PowerOnButton();
  camera->SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
  const Bytes power{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  const Bytes done{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
  struct Case {
    const char* what;
    bool fast;
    std::function<void(link::ViscaLink&)> exchange;
    Bytes sent;   // what the camera receives
    Bytes reply;  // what the exchange's reply record holds
    RecordOutcome outcome;
  };
  const Case cases[] = {
      {"a command", false, [](link::ViscaLink& l) { l.SendCommand(kButton); }, power, done,
       RecordOutcome::Passed},
      {"a command with fast replies", true, [](link::ViscaLink& l) { l.SendCommand(kButton); },
       power, done, RecordOutcome::Passed},
      {"the sweep's row",
       false,
       [](link::ViscaLink& l) {
         l.PurgeNoticingNetworkChanges();
         l.InquireValue(0);
       },
       {0x81, 0x09, 0x04, 0x47, 0xFF},
       {0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF},
       RecordOutcome::Value},
      {"the sweep's row with fast replies",
       true,
       [](link::ViscaLink& l) {
         l.PurgeNoticingNetworkChanges();
         l.InquireValue(0);
       },
       {0x81, 0x09, 0x04, 0x47, 0xFF},
       {0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF},
       RecordOutcome::Value},
      {"a version inquiry",
       false,
       [](link::ViscaLink& l) { l.InquireVersion(1); },
       {0x81, 0x09, 0x00, 0x02, 0xFF},
       {0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF},
       RecordOutcome::Value},
      {"the IF_Clear broadcast",
       false,
       [](link::ViscaLink& l) { l.SendBroadcast(protocol::Broadcast::InterfaceClear); },
       {0x88, 0x01, 0x00, 0x01, 0xFF},
       {0x88, 0x01, 0x00, 0x01, 0xFF},
       RecordOutcome::Passed},
      {"the Address Set broadcast",
       false,
       [](link::ViscaLink& l) { l.SendBroadcast(protocol::Broadcast::AddressSet); },
       kAddressSet,
       {0x88, 0x30, 0x02, 0xFF},
       RecordOutcome::Passed},
  };
  settings.replySupport = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.fastReplies = c.fast;
    link.SendCommand(kButton);  // the exchange before
    camera->ClearReceived();
    camera->SendNetworkChange();
    // Waited for as an event: the port has something to read.
    ASSERT_TRUE(link.port().WaitForInput(std::chrono::steady_clock::now() + 2s));
    const std::size_t first = link.log().size();
    const std::uint64_t seen = link.networkChangesSeen();
    c.exchange(link);

    ASSERT_EQ(link.log().size(), first + 3);
    const ExchangeRecord& noticed = link.log().at(first);
    const ExchangeRecord& sent = link.log().at(first + 1);
    const ExchangeRecord& reply = link.log().at(first + 2);
    EXPECT_EQ(noticed.outcome, RecordOutcome::NetworkChange);
    EXPECT_EQ(BytesOf(noticed), kNetworkChange);
    EXPECT_EQ(noticed.exchange, sent.exchange) << "it belongs to the exchange that purged it";
    EXPECT_EQ(sent.direction, link::Direction::Sent);
    EXPECT_EQ(BytesOf(reply), c.reply);
    EXPECT_EQ(reply.outcome, c.outcome);
    EXPECT_EQ(link.networkChangesSeen(), seen + 1);
    EXPECT_EQ(camera->Received(), std::vector<Bytes>{c.sent});
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();

    // Trace columns: direction, exchange, bytes, outcome, fault, ms from the
    // write (none: nothing of its exchange was written yet), words.
    const std::vector<std::string> columns = Columns(link::FormatTraceLine(noticed));
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[2], "in");
    EXPECT_EQ(columns[3], std::to_string(sent.exchange));
    EXPECT_EQ(columns[4], "90 38 FF");
    EXPECT_EQ(columns[5], "network-change");
    EXPECT_EQ(columns[6], "");
    EXPECT_EQ(columns[7], "");
    EXPECT_EQ(columns[8], kNoticedWords);
    const std::vector<link::TrafficLine> lines = link::TrafficLines(noticed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].direction, "in");
    EXPECT_EQ(lines[0].hex, "90 38 FF");
    EXPECT_EQ(lines[0].words, kNoticedWords);
    EXPECT_FALSE(lines[0].fault);
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, NetworkChangeOnALink, ::testing::ValuesIn(LineCameraKinds()),
                         CameraKindTestName);

// The panel's question, with a recording view, on a chain of three.
class NetworkChangeQuestion : public CameraPanelFixture {
 protected:
  void SetUp() override {
    CameraPanelFixture::SetUp();
    StartChain(3);
    Load("Gain,1,3,3,01,04,4C,00,00,1,8,1,10\nPower On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    SetReplySupport(true);
  }

  // As a window runs each of the operator's actions.
  template <typename Action>
  void Operate(Action action) {
    panel::RunPanelAction(station, action);
  }

  void SetAddresses() {
    Operate([&] { station.chain.OnSetCameraAddresses(); });
  }
  void Press() {
    Operate([&] { panel.OnCommandButton(1); });
  }

  // The camera sends a Network Change, and it has reached the port.
  void ChangeArrives() {
    camera->SendNetworkChange();
    ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + 2s));
  }

  std::size_t AddressSetsSent() const {
    std::size_t n = 0;
    for (const Bytes& m : camera->Received()) n += m == kAddressSet;
    return n;
  }
};

TEST_P(NetworkChangeQuestion, WithoutAddressesSetNothingIsAsked) {
  ChangeArrives();
  Press();
  Operate([&] { panel.OnConnect(); });
  EXPECT_TRUE(view.questions.empty());
  // The change came before these addresses: setting them asks nothing either.
  SetAddresses();
  Press();
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(panel.link().networkChangesSeen(), 1u);
}

TEST_P(NetworkChangeQuestion, NoAsksOnceAndNotAgainUntilTheAddressesAreSetAgain) {
  SetAddresses();
  EXPECT_TRUE(view.questions.empty());
  ChangeArrives();
  ChangeArrives();  // a burst: one question
  view.log.clear();
  Press();
  EXPECT_EQ(view.questions, std::vector<std::string>{kQuestion});
  // After the action: the command went out and its reply was read first.
  ASSERT_FALSE(view.log.empty());
  EXPECT_EQ(view.log.back(), std::string("question ") + kQuestion);
  EXPECT_EQ(camera->Received().back(), (Bytes{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}));
  EXPECT_EQ(AddressSetsSent(), 1u);

  // No leaves it so: later changes ask nothing.
  ChangeArrives();
  Press();
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(AddressSetsSent(), 1u);

  // Until the operator sets the addresses again.
  SetAddresses();
  ChangeArrives();
  Press();
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(AddressSetsSent(), 2u);
}

TEST_P(NetworkChangeQuestion, YesSetsTheAddressesAgainAsTheOperatorsOwnActionWould) {
  view.answerYes = true;
  SetAddresses();
  ChangeArrives();
  view.messages.clear();
  view.log.clear();
  Press();
  EXPECT_EQ(view.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(AddressSetsSent(), 2u);
  EXPECT_EQ(camera->Received().back(), kAddressSet);
  // The box Set Camera Addresses shows, after the question.
  const RecordedMessage found{"3 camera(s) found: addresses 1 to 3", std::nullopt,
                              model::MessageIcon::Information};
  EXPECT_EQ(view.messages, std::vector<RecordedMessage>{found});
  ASSERT_GE(view.log.size(), 2u);
  EXPECT_EQ(view.log[view.log.size() - 2], std::string("question ") + kQuestion);
  EXPECT_EQ(view.log.back(), "message " + found.text);

  // Yes has set them again: the next change asks again.
  ChangeArrives();
  Press();
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(AddressSetsSent(), 3u);
}

// Wherever the change is seen in an action, the question comes once that
// action is over: after a sweep's last row, after a broadcast's box.
TEST_P(NetworkChangeQuestion, AChangeSeenAnywhereInAnActionAsksAfterIt) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"waiting before the sweep's first row", [&] { ChangeArrives(); },
       [&] { Operate([&] { panel.OnConnect(); }); }},
      {"in front of a command's reply, read at the end of the fixed wait",
       [&] {
         camera->ClearReceived();
         camera->SetBehaviour({.networkChangeBefore = 1});
       },
       [&] { Press(); }},
      {"passed over in a fast reply",
       [&] {
         panel.SetFastReplies(true);
         camera->ClearReceived();
         camera->SetBehaviour({.networkChangeBefore = 1, .processingDelay = 10ms});
       },
       [&] { Press(); }},
      {"the IF_Clear's only answer",
       [&] {
         camera->SetBehaviour({.style = sim::ReplyStyle::Scripted, .script = {0x90, 0x38, 0xFF}});
       },
       [&] { Operate([&] { station.chain.OnClearCameraInterfaces(); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.SetFastReplies(false);
    camera->SetBehaviour({});
    SetAddresses();
    view.questions.clear();
    c.arrange();
    view.log.clear();
    c.act();
    EXPECT_EQ(view.questions, std::vector<std::string>{kQuestion});
    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ(view.log.back(), std::string("question ") + kQuestion);
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, NetworkChangeQuestion, ::testing::ValuesIn(LineCameraKinds()),
                         CameraKindTestName);

}  // namespace
}  // namespace pelmar::testing
