// The panel and VISCA over IP controllers taking turns on one serial line:
// the real panel, its share server and the serial code on a pty with the
// virtual camera behind it, controllers on real loopback sockets, and a
// host that waits on the server's descriptors with one poll, as a window's
// notifiers would.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/trace_line.h"
#include "panel/share_camera.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/share_controller.h"
#include "support/sample_command_files.h"

namespace pelmar::panel {
namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using testing::Controller;
using testing::Encapsulated;
using testing::Reply;
using Clock = std::chrono::steady_clock;

const Bytes kZoomCommand{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes kPowerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
const Bytes kGainInquiry{0x81, 0x09, 0x04, 0x4C, 0xFF};
const Bytes kIrisInquiry{0x81, 0x09, 0x04, 0x4B, 0xFF};
const Bytes kAck{0x90, 0x41, 0xFF};
const Bytes kCompletion{0x90, 0x51, 0xFF};

// What a window does for the server, with one poll: the descriptors and the
// wake-up it was last given.
class PollHost final : public ShareHost {
 public:
  void WatchDescriptors(std::span<const std::intptr_t> descriptors) override {
    watched.assign(descriptors.begin(), descriptors.end());
  }
  void WakeAt(std::optional<Clock::time_point> when) override { wake = when; }

  std::vector<std::intptr_t> watched;
  std::optional<Clock::time_point> wake;
};

class SharePanel : public testing::PanelFixture {
 protected:
  void StartSharing() {
    share::ShareSettings settings;
    settings.udpPort = 0;
    shared.emplace(panel, host, settings);
    ASSERT_TRUE(shared->OnShareCamera(true))
        << (view.messages.empty() ? "" : view.messages[0].text);
    const std::string at = shared->server()->ListeningTexts().at(0);
    udpPort = std::stoi(at.substr(at.rfind(':') + 1));
  }

  // Runs the host's loop until `controller` has a datagram (given) or
  // `timeout` has passed (nothing). The default is for a reply the test
  // expects, long enough for any loaded machine; silence gets a short one.
  std::optional<Bytes> ServeUntilReply(Controller& controller,
                                       std::chrono::milliseconds timeout = 10000ms) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
      pollfd own{controller.fd(), POLLIN, 0};
      if (::poll(&own, 1, 0) > 0) return controller.Receive(0ms);
      ServeOnce(std::min(end, Clock::now() + 20ms));
    }
    return std::nullopt;
  }
  // Serves everything that comes until `end`.
  void ServeFor(std::chrono::milliseconds time) {
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) ServeOnce(end);
  }
  // One wait on what the host watches, until input, its wake-up or `end`,
  // and the server's step for what came.
  void ServeOnce(Clock::time_point end) {
    std::vector<pollfd> fds;
    for (const std::intptr_t d : host.watched) fds.push_back({static_cast<int>(d), POLLIN, 0});
    const Clock::time_point until = host.wake ? std::min(*host.wake, end) : end;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait.count())));
    if (n > 0) {
      for (const pollfd& p : fds) {
        if (p.revents != 0) {
          shared->OnInput(p.fd);
          return;
        }
      }
    }
    if (host.wake && Clock::now() >= *host.wake) shared->OnWake();
  }

  PollHost host;
  std::optional<ShareCamera> shared;
  int udpPort = 0;
};

struct TurnCase {
  const char* name;
  bool replySupport;
  bool fastReplies;
};

class PanelTakesTurns : public SharePanel, public ::testing::WithParamInterface<TurnCase> {};

// A controller's command is acknowledged, the panel's own press comes while
// the camera still works on it, and the completion, which arrives while the
// panel's exchange reads the line, still reaches the controller and is no
// part of the panel's reply.
TEST_P(PanelTakesTurns, AControllersCompletionDuringThePanelsPressStillReachesIt) {
  sim::Behaviour behaviour;
  behaviour.completeAfter = 300ms;
  StartCamera(behaviour);
  Load(testing::kTwoRowsAndAButtonCommandFile);
  SetReplySupport(GetParam().replySupport);
  panel.SetFastReplies(GetParam().fastReplies);
  view.messages.clear();
  StartSharing();
  Controller controller(udpPort);

  controller.Send(Encapsulated(0x0100, kZoomCommand, 41));
  ASSERT_EQ(ServeUntilReply(controller), Reply(kAck, 41));
  // Inside the 300 ms, so that the completion comes during the press.
  ServeFor(230ms);
  RunPanelAction(panel, [&] { panel.OnCommandButton(1); });
  shared->FollowLine();
  EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, 41));
  // The panel's own completion, later, is nobody's: no second datagram.
  EXPECT_EQ(ServeUntilReply(controller, 500ms), std::nullopt);
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{kZoomCommand, kPowerOn}));

  // The panel's reply holds its acknowledge and none of the controller's
  // completion, which is recorded as the controller's, late.
  const link::ExchangeLog& log = panel.link().log();
  bool lateToController = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const link::ExchangeRecord& r = log.at(i);
    const Bytes bytes(r.data().begin(), r.data().end());
    if (r.kind == link::MessageKind::Command && r.direction == link::Direction::Received) {
      EXPECT_NE(bytes, Bytes({0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
      if (GetParam().replySupport) {
        EXPECT_EQ(bytes, kAck);
      }
    }
    if (r.outcome == link::RecordOutcome::Late && bytes == kCompletion &&
        r.senderName().find("127.0.0.1:") == 0) {
      lateToController = true;
    }
  }
  EXPECT_TRUE(lateToController);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PanelTakesTurns,
                         ::testing::Values(TurnCase{"FixedWaitUnchecked", false, false},
                                           TurnCase{"FixedWaitChecked", true, false},
                                           TurnCase{"FastRepliesChecked", true, true}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                           return std::string(info.param.name);
                         });

// Two controllers and the panel's own sweep at once: the first controller's
// turn is on the line when the sweep starts, the second's waits; the sweep
// waits for the first to be answered, the second waits behind the sweep,
// and every reply reaches the one that asked, in the order they asked.
TEST_F(SharePanel, TwoControllersAndTheSweepEachGetTheirOwnReplies) {
  // Soon enough that the completion comes during the sweep's first
  // inquiry: the virtual camera answers nothing else until it has sent it.
  sim::Behaviour behaviour;
  behaviour.completeAfter = 40ms;
  StartCamera(behaviour);
  camera->SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
  Load(testing::kTwoRowsAndAButtonCommandFile);
  SetReplySupport(true);
  view.messages.clear();
  StartSharing();
  Controller first(udpPort);
  Controller second(udpPort);

  first.Send(Encapsulated(0x0100, kZoomCommand, 1));
  second.Send(Encapsulated(0x0110, kZoomInquiry, 2));
  // Both datagrams are taken in one step; the first goes to the line.
  std::this_thread::sleep_for(20ms);
  ServeOnce(Clock::now() + 1s);
  ASSERT_NE(shared->server()->Deadline(), std::nullopt);
  RunPanelAction(panel, [&] { panel.OnConnect(); });
  shared->FollowLine();

  EXPECT_EQ(first.Receive(0ms), Reply(kAck, 1));
  EXPECT_EQ(ServeUntilReply(second), Reply({0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}, 2));
  EXPECT_EQ(ServeUntilReply(first), Reply(kCompletion, 1));
  EXPECT_EQ(ServeUntilReply(second, 300ms), std::nullopt);
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_EQ(camera->Received(),
            (std::vector<Bytes>{kZoomCommand, kGainInquiry, kIrisInquiry, kZoomInquiry}));
}

// The line's device goes away while shared and comes back: meanwhile a
// controller gets no reply and nothing it sent reaches the camera later;
// once the panel has the line again, sharing goes on without a word from
// the operator.
TEST_F(SharePanel, SharingWaitsWhileTheDeviceIsGoneAndResumesOnItsReturn) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pelmar-share-lost-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string linkPath = (folder / "camera").string();
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  view.texts[kPortBox] = linkPath;
  Act([&] { panel.OnOpen(); });
  StartSharing();
  Controller controller(udpPort);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 1));
  ASSERT_EQ(ServeUntilReply(controller), Reply(kAck, 1));
  ASSERT_EQ(ServeUntilReply(controller), Reply(kCompletion, 1));

  camera->Disconnect();
  // The server meets the hang-up on the line: the panel closes the port and
  // says so once; sharing waits, its socket still open.
  ServeFor(300ms);
  EXPECT_TRUE(panel.deviceGone());
  EXPECT_TRUE(shared->checked());
  EXPECT_FALSE(shared->server()->lineAttached());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 2));
  EXPECT_EQ(ServeUntilReply(controller, 300ms), std::nullopt);
  EXPECT_EQ(shared->server()->counts().lineGone, 1u);

  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  // As a window does when the system's devices change.
  RunPanelAction(panel, [&] { panel.ReopenLostPort(); });
  shared->FollowLine();
  ASSERT_FALSE(panel.deviceGone());
  EXPECT_TRUE(shared->server()->lineAttached());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kAck, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, 3));
  // What was sent while it was gone never ran late.
  EXPECT_EQ(camera->Received(), std::vector<Bytes>{kZoomCommand});
  std::filesystem::remove_all(folder);
}

// When sharing may start, and what the item says when it may not.
TEST_F(SharePanel, TheItemStartsOnlyOnAnOpenSerialLineAndSaysWhyNot) {
  share::ShareSettings settings;
  settings.udpPort = 0;
  ShareCamera item(panel, host, settings);
  EXPECT_FALSE(item.OnShareCamera(true));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, ShareCamera::kNoSerialPortText);
  EXPECT_FALSE(item.checked());
  EXPECT_TRUE(host.watched.empty());

  // --share before a port is open: on once one is.
  view.messages.clear();
  item.ShareOnceOpen();
  EXPECT_TRUE(item.checked());
  EXPECT_EQ(item.server(), nullptr);
  StartCamera();
  item.FollowLine();
  ASSERT_NE(item.server(), nullptr);
  EXPECT_FALSE(host.watched.empty());

  // A port in use: the system's words, and the item stays unchecked.
  const std::string at = item.server()->ListeningTexts().at(0);
  share::ShareSettings taken;
  taken.udpPort = static_cast<std::uint16_t>(std::stoi(at.substr(at.rfind(':') + 1)));
  PollHost otherHost;
  ShareCamera other(panel, otherHost, taken);
  EXPECT_FALSE(other.OnShareCamera(true));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text,
            "Pelmar cannot listen for controllers on " + at + ": Address already in use");
  EXPECT_FALSE(other.checked());

  // Unchecked: the sockets go.
  EXPECT_FALSE(item.OnShareCamera(false));
  EXPECT_TRUE(host.watched.empty());
  EXPECT_TRUE(other.OnShareCamera(true));
}

}  // namespace
}  // namespace pelmar::panel
