// Device faults seen from the operator's side: each fault gives its message
// (or none), leaves the panel as the panel rules say, and a later "Open"
// works.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/panel_fixture.h"
#include "support/reply_moods.h"
#include "support/sample_command_files.h"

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

const RecordedMessage kNoResponse = ErrorBox(pelmar::testing::kNoResponseText);

// What the operator sees of a camera gone away, on each transport: a pulled
// serial adapter fails the line; a datagram camera just stops answering; a
// stream's end met in an exchange is told by that exchange in the system's
// words, and the exchange after that connects again: refused when nobody
// listens, served when the camera only ended that connection. A stream that
// ended while nothing was asked fails nothing by its end: the next exchange
// connects again before it writes, and is refused.
struct GoneCamera {
  Transport transport;
  RecordedMessage box;  // the exchange after the camera went away
  // The same when it went away while nothing was asked, and whether its
  // going reaches the port as input (a stream's end) before that exchange.
  RecordedMessage boxWhenIdle;
  bool endArrives;
  // The exchange that met the camera's going ends the sweep there.
  bool endsTheSweep;
  // The action after that one, on a camera gone for good ...
  std::vector<RecordedMessage> afterItIsGone;
  // ... and on one that hung up on this client but still serves (a stream
  // camera takes the next connection; the others do not come back).
  std::vector<RecordedMessage> afterItHungUp;
  // A serial device gone is the lost port's, as in every window: after the
  // failure's own box it says it follows the device, and each action after
  // that says the device is gone, instead of the boxes above.
  bool lostPortFollows = false;
};

const GoneCamera kGoneCameras[] = {
    {Transport::Pty,
     FailureBox("Input/output error"),
     FailureBox("Input/output error"),
     false,
     true,
     {FailureBox("Input/output error")},
     {FailureBox("Input/output error")},
     true},
    {Transport::Udp, kNoResponse, kNoResponse, false, false, {kNoResponse}, {kNoResponse}},
    {Transport::UdpRaw, kNoResponse, kNoResponse, false, false, {kNoResponse}, {kNoResponse}},
    {Transport::Tcp,
     FailureBox("Connection reset by peer"),
     FailureBox("Connection refused"),
     true,
     true,
     {FailureBox("Connection refused")},
     {}},
};

const GoneCamera& GoneOn(Transport transport) {
  for (const GoneCamera& gone : kGoneCameras)
    if (gone.transport == transport) return gone;
  throw std::logic_error("no outcome for " + pelmar::testing::TransportName(transport));
}

// Reply support on and a file with two rows and a button loaded, on each
// transport.
class DeviceFaultTest : public pelmar::testing::TransportPanelFixture {
 protected:
  void SetUp() override {
    TransportPanelFixture::SetUp();
    SetReplySupport(true);
    Load(kCommands);
  }

  void OpenCamera(sim::Behaviour behaviour = {}) {
    StartCamera(behaviour);
    ASSERT_TRUE(panel.link().port().IsOpen());
  }

  void Press() {
    Act([&] { panel.OnCommandButton(1); });
  }

  // The boxes of the action that met the camera's going, `box` first.
  std::vector<RecordedMessage> FailureShows(const GoneCamera& gone, const RecordedMessage& box) {
    if (!gone.lostPortFollows) return {box};
    return {box,
            {"The device of port " + camera->portText() +
                 " is gone. Pelmar opens it again, with the same settings, when it is back.",
             std::nullopt, model::MessageIcon::Warning}};
  }

  // The press after the one that met the camera's going shows `boxes`.
  void ExpectTheNextPressShows(const GoneCamera& gone, const std::vector<RecordedMessage>& boxes) {
    SCOPED_TRACE("the next press");
    view.messages.clear();
    Press();
    if (gone.lostPortFollows) {
      EXPECT_EQ(view.messages,
                std::vector<RecordedMessage>{ErrorBox("The device of port " + camera->portText() +
                                                      " is gone: Pelmar opens it again when it "
                                                      "is back")});
    } else {
      EXPECT_EQ(view.messages, boxes);
    }
  }

  // After any fault, a fresh camera opens and answers without complaint.
  void ExpectALaterOpenWorks() {
    view.messages.clear();
    OpenCamera();
    Press();
    Act([&] { panel.OnConnect(); });
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(camera->Received().size(), 3u);
  }
};

TEST_P(DeviceFaultTest, DeviceGoneBeforeACommand) {
  OpenCamera();
  camera->Disconnect();
  if (GoneOn(transport).endArrives) {
    ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + 5s));
  }
  Press();
  const GoneCamera& gone = GoneOn(transport);
  EXPECT_EQ(view.messages, FailureShows(gone, gone.boxWhenIdle));
  EXPECT_TRUE(view.enabled[kConnectButton]) << "the port is still open until the next Open";
  ExpectTheNextPressShows(gone, gone.afterItIsGone);
  ExpectALaterOpenWorks();
}

TEST_P(DeviceFaultTest, DeviceGoneDuringTheWait) {
  OpenCamera({ReplyStyle::Normal, {}, 0, 1});  // hangs up on receiving the command
  Press();
  EXPECT_EQ(camera->Received().size(), 1u) << "the command was written";
  const GoneCamera& gone = GoneOn(transport);
  EXPECT_EQ(view.messages, FailureShows(gone, gone.box));
  ExpectTheNextPressShows(gone, gone.afterItHungUp);
  ExpectALaterOpenWorks();
}

TEST_P(DeviceFaultTest, DeviceGoneInTheMiddleOfASweep) {
  OpenCamera({ReplyStyle::Normal, {}, 0, 2});
  camera->SetInquiryValue({0x04, 0x4C}, {0x13});
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(view.texts[kSliderRows[0].valueBox], "19");
  const GoneCamera& gone = GoneOn(transport);
  if (gone.endsTheSweep) {
    EXPECT_EQ(view.texts[kSliderRows[1].nameBox], "---");
    EXPECT_EQ(view.texts[kCommandButtons[0]], "---");
    EXPECT_EQ(panel.table().freshLoad, 1) << "the load is still to be shown";
  } else {
    // The unanswered inquiry counts as the reply value 0; the sweep goes on.
    EXPECT_EQ(view.texts[kSliderRows[1].nameBox], "Iris");
    EXPECT_EQ(view.texts[kSliderRows[1].valueBox], "0");
    EXPECT_EQ(view.texts[kCommandButtons[0]], "Power On");
    EXPECT_EQ(panel.table().freshLoad, 0);
  }
  EXPECT_EQ(view.messages, FailureShows(gone, gone.box));
  ExpectTheNextPressShows(gone, gone.afterItHungUp);
  ExpectALaterOpenWorks();
}

// Faults of the camera's answer: each press shows what the walk of the reply
// gives, and the exchange after it starts clean.
TEST_P(DeviceFaultTest, MisbehavingAnswersToCommands) {
  for (const pelmar::testing::ReplyMood* mood :
       pelmar::testing::ReplyMoodsFor(pelmar::testing::kDeviceFaultMood)) {
    SCOPED_TRACE(mood->what);
    const sim::Behaviour behaviour = mood->behaviour();
    OpenCamera(behaviour);
    view.messages.clear();
    const std::size_t before = camera->Received().size();
    Press();
    EXPECT_EQ(view.messages, mood->boxes());
    // Whatever was still coming has come, however loaded the machine.
    ASSERT_TRUE(camera->WaitUntilAnswered(before + 1, 10s));
    camera->SetBehaviour({});
    view.messages.clear();
    Press();
    EXPECT_TRUE(view.messages.empty()) << "stale bytes are purged before the next command";
  }
}

TEST_P(DeviceFaultTest, BytesNobodyAskedForBetweenExchanges) {
  OpenCamera();
  camera->SetInquiryValue({0x04, 0x4C}, {0x12});
  Press();
  camera->SendRaw({0x90, 0x60, 0x02, 0xFF, 0xA0, 0x00, 0x51});
  ASSERT_TRUE(panel.link().port().WaitForInput(std::chrono::steady_clock::now() + 10s))
      << "the bytes nobody asked for have come";
  Act([&] { panel.OnConnect(); });
  Press();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.texts[kSliderRows[0].valueBox], "18");
}

TEST_P(DeviceFaultTest, LateAndDoubledInquiryAnswersDuringASweep) {
  // Late enough that neither row's answer lands inside the sweep's reads.
  OpenCamera({ReplyStyle::Late, 250ms});
  const std::size_t before = camera->Received().size();
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{kNoResponse, kNoResponse}));
  EXPECT_EQ(view.texts[kSliderRows[0].valueBox], "16") << "treated as the reply value 0";

  // A doubled answer is walked as one reply whose payload runs to the last
  // byte received; the range brings whatever that gives into the row.
  view.messages.clear();
  // The late answers to both rows are over first, however loaded the machine.
  ASSERT_TRUE(camera->WaitUntilAnswered(before + 2, 10s));
  camera->SetBehaviour({ReplyStyle::Twice});
  Act([&] { panel.OnConnect(); });
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.texts[kSliderRows[0].nameBox], "Gain");
  ExpectALaterOpenWorks();
}

INSTANTIATE_TEST_SUITE_P(Transports, DeviceFaultTest,
                         ::testing::ValuesIn(pelmar::testing::kAllTransports),
                         pelmar::testing::TransportTestName);

}  // namespace
}  // namespace pelmar::panel
