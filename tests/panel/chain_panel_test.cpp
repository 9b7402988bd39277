// Daisy chains from the panel: the broadcasts go round a chain of cameras,
// and the panel says what came back. On each camera a line can reach: in
// memory on every system, and the virtual camera on a pty where the system
// has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "link/traffic_lines.h"
#include "panel/control_ids.h"
#include "support/panel_fixture.h"
#include "support/recorded_message.h"
#include "support/test_camera.h"

namespace pelmar::testing {
namespace {

using sim::Bytes;

const Bytes kAddressSet{0x88, 0x30, 0x01, 0xFF};

// How long an exchange that must be answered may wait: it ends at the
// answer, so only a machine too loaded to bring it sooner ever waits long.
constexpr std::chrono::milliseconds kAnswerWait{10000};

RecordedMessage InformationBox(std::string text) {
  return {std::move(text), std::nullopt, model::MessageIcon::Information};
}

using ChainStation = StationFixture;
using ChainPanel = CameraPanelFixture;

TEST_F(ChainStation, BothActionsNeedAnOpenPort) {
  Act([&] { station.chain.OnSetCameraAddresses(); });
  Act([&] { station.chain.OnClearCameraInterfaces(); });
  EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{ErrorBox("COMPORT is not opened yet"),
                                                         ErrorBox("COMPORT is not opened yet")}));
}

// Each box says what came back, and the reply it was shown for is marked
// as a fault in the trace and the traffic view (an answered one is not).
TEST_P(ChainPanel, TheBoxSaysWhatCameBack) {
  struct Case {
    const char* what;
    int chain;
    sim::Behaviour behaviour;
    RecordedMessage addressSetBox;
    RecordedMessage interfaceClearBox;
  };
  const Case cases[] = {
      {"a chain of three",
       3,
       {},
       InformationBox("3 camera(s) found: addresses 1 to 3"),
       InformationBox("The chain answered: the cameras' interfaces are cleared")},
      {"no answer",
       3,
       {sim::ReplyStyle::Silent},
       ErrorBox("No camera answered the Address Set"),
       ErrorBox("No camera answered the IF_Clear")},
      {"an answer that is no reply to the broadcast",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = {0x90, 0x60, 0x02, 0xFF}},
       ErrorBox("The answer was not an Address Set reply: 90 60 02 FF"),
       ErrorBox("The answer was not an IF_Clear reply: 90 60 02 FF")},
      {"only a network change: the chain changed while the broadcast went round",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = {0x90, 0x38, 0xFF}},
       ErrorBox("The chain changed (network change) and the Address Set did not come back: "
                "set the addresses again"),
       ErrorBox("The chain changed (network change) and the IF_Clear did not come back: "
                "set the addresses again")},
      {"the Address Set back as it went: the chain is there, no camera took an address",
       3,
       {.style = sim::ReplyStyle::Scripted, .script = kAddressSet},
       ErrorBox("The Address Set came back as it went: no camera took an address"),
       ErrorBox("The answer was not an IF_Clear reply: 88 30 01 FF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartChain(c.chain, c.behaviour);
    view.messages.clear();
    const link::ExchangeLog& log = panel.link().log();
    std::vector<std::string> replyLines;
    for (const auto action : {&panel::ChainActions::OnSetCameraAddresses,
                              &panel::ChainActions::OnClearCameraInterfaces}) {
      Act([&] { (station.chain.*action)(); });
      ASSERT_GE(log.size(), 1u);
      const link::ExchangeRecord& reply = log.at(log.size() - 1);
      ASSERT_EQ(reply.direction, link::Direction::Received);
      replyLines.push_back(link::FormatTraceLine(reply));
      const bool boxed = view.messages.back().icon == model::MessageIcon::Error;
      const std::vector<link::TrafficLine> lines = link::TrafficLines(reply);
      EXPECT_EQ(std::ranges::any_of(lines, [](const auto& l) { return l.fault; }), boxed)
          << replyLines.back();
    }
    EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{c.addressSetBox, c.interfaceClearBox}));
    for (std::size_t i = 0; i < replyLines.size(); ++i) {
      const bool boxed = view.messages.at(i).icon == model::MessageIcon::Error;
      EXPECT_EQ(replyLines[i].find("\t!\t") != std::string::npos, boxed) << replyLines[i];
    }
  }
}

// The trace of the two answers that are no camera's: the outcome, the mark
// and the words.
TEST_P(ChainPanel, TheTraceSaysWhatTheAddressSetGotInstead) {
  struct Case {
    const char* what;
    Bytes script;
    std::string words;
  };
  const Case cases[] = {
      {"only a network change",
       {0x90, 0x38, 0xFF},
       "Network change: set the addresses again; no Address Set reply within 1000 ms"},
      {"the Address Set back as it went", kAddressSet,
       "Address Set reply: no camera took an address (it came back as it went)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartChain(3, {.style = sim::ReplyStyle::Scripted, .script = c.script});
    Act([&] { station.chain.OnSetCameraAddresses(); });
    const link::ExchangeLog& log = panel.link().log();
    // Columns 6, 7 and 9: outcome, fault mark, words.
    std::vector<std::string> columns;
    std::stringstream line(link::FormatTraceLine(log.at(log.size() - 1)));
    for (std::string column; std::getline(line, column, '\t');) columns.push_back(column);
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[5], "none");
    EXPECT_EQ(columns[6], "!");
    EXPECT_EQ(columns[8], c.words);
  }
}

// Before the Address Set only the first camera answers; afterwards camera 3
// answers its address, with its own header, and keeps its own values.
TEST_P(ChainPanel, CameraThreeAnswersOnlyOnceTheAddressesAreSet) {
  StartChain(3);
  Load("Gain,1,3,3,01,04,4C,00,00,1,8,1,10\nPower On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  SetReplySupport(true);
  view.texts[panel::kAddressBox] = "3";
  view.messages.clear();
  Act([&] { panel.OnConnect(); });  // the sweep takes address 3
  Act([&] { panel.OnCommandButton(1); });
  EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{ErrorBox("No VISCA response message"),
                                                         ErrorBox("No VISCA response message")}));

  view.messages.clear();
  Act([&] { station.chain.OnSetCameraAddresses(); });
  Act([&] { panel.OnCommandButton(1); });
  Release(0, 5);  // Gain 21 on camera 3
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(view.messages,
            (std::vector<RecordedMessage>{InformationBox("3 camera(s) found: addresses 1 to 3")}));
  EXPECT_EQ(ValueBox(0), "21");
  // The address box keeps its entry; the sweep read it.
  EXPECT_EQ(view.texts[panel::kAddressBox], "3");
  const std::vector<Bytes> received = camera->Received();
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[received.size() - 1], (Bytes{0x83, 0x09, 0x04, 0x4C, 0xFF}));
  EXPECT_EQ(received[received.size() - 2], (Bytes{0x83, 0x01, 0x04, 0x4C, 0x15, 0xFF}));
}

// The traffic view and the trace name the broadcasts, their replies and a
// Network Change; the walk stops at a Network Change as at any unknown kind.
TEST_P(ChainPanel, TheTrafficNamesBroadcastsAndNetworkChanges) {
  StartChain(3, {.networkChange = true});
  Act([&] { station.chain.OnSetCameraAddresses(); });
  Act([&] { station.chain.OnClearCameraInterfaces(); });
  camera->SendNetworkChange();
  Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  SetReplySupport(true);
  ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + kAnswerWait))
      << "the Network Change has come";
  // The next exchange purges what arrived between exchanges, naming the
  // Network Change it found there first; one that comes in the reply's
  // place is read and named.
  camera->SetBehaviour({.style = sim::ReplyStyle::Scripted, .script = {0x90, 0x38, 0xFF}});
  view.messages.clear();
  Act([&] { panel.OnCommandButton(1); });
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();

  std::vector<std::string> lines;
  const link::ExchangeLog& log = panel.link().log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    std::string words;
    for (const link::DecodedMessage& m : link::DecodeRecord(log.at(i))) {
      words += (words.empty() ? "" : "; ") + m.words + (m.fault ? " !" : "");
    }
    lines.push_back(words);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Address Set broadcast: the first camera takes address 1",
                       "Network change: set the addresses again; Address Set reply: 3 cameras, "
                       "addresses 1 to 3",
                       "IF_Clear broadcast: every camera empties its command buffers",
                       "IF_Clear reply: the broadcast came back round the chain",
                       "Network change: set the addresses again (it came between exchanges: "
                       "noticed, then purged)",
                       "button 1 \"Power On\" command, value 0x0002",
                       "Network change: set the addresses again !",
                   }));
  EXPECT_EQ(link::FormatTraceLine(log.at(6)).find("\tunrecognised\t!\t") != std::string::npos,
            true);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ChainPanel, ::testing::ValuesIn(LineCameraKinds()),
                         CameraKindTestName);

}  // namespace
}  // namespace pelmar::testing
