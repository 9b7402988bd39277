// The panel and VISCA over IP controllers taking turns on one serial line:
// the real panel, its share server and the serial code on a pty with the
// virtual camera behind it, controllers on real loopback sockets, and a
// host that waits on the server's descriptors with one poll, as a window's
// notifiers would.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "panel/share_camera.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/share_controller.h"
#include "support/sample_command_files.h"
#include "system/posix/file_descriptor.h"
#include "transport/serial/serial_port.h"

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
class PollHost final : public Host {
 public:
  void Watch(HostClient& /*client*/, const Watched& what) override {
    watched.assign(what.handles.begin(), what.handles.end());
  }
  void WakeAt(HostClient& /*client*/, std::optional<Clock::time_point> when) override {
    wake = when;
  }
  void HearHeldInput(HostClient& /*client*/, bool /*on*/) override {}
  void HearDeviceChanges(HostClient& /*client*/, bool /*on*/) override {}
  void Forget(HostClient& /*client*/) override {}

  std::vector<std::intptr_t> watched;
  std::optional<Clock::time_point> wake;
};

class SharePanel : public testing::PanelFixture {
 protected:
  void StartSharing() {
    share::ShareSettings settings;
    settings.udpPort = 0;
    shared.emplace(station, host, settings);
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
  RunPanelAction(station, [&] { panel.OnCommandButton(1); });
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
  RunPanelAction(station, [&] { panel.OnConnect(); });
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
  EXPECT_TRUE(station.lostPort.deviceGone());
  EXPECT_TRUE(shared->checked());
  EXPECT_FALSE(shared->server()->lineAttached());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 2));
  EXPECT_EQ(ServeUntilReply(controller, 300ms), std::nullopt);
  EXPECT_EQ(shared->server()->counts().lineGone, 1u);

  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  // As a window does when the system's devices change.
  RunPanelAction(station, [&] { station.lostPort.ReopenLostPort(); });
  shared->FollowLine();
  ASSERT_FALSE(station.lostPort.deviceGone());
  EXPECT_TRUE(shared->server()->lineAttached());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kAck, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, 3));
  // What was sent while it was gone never ran late.
  EXPECT_EQ(camera->Received(), std::vector<Bytes>{kZoomCommand});
  std::filesystem::remove_all(folder);
}

// A search that the window's events run through, as a progress box runs
// them between its steps: each step serves the host for a moment, and the
// controller sends at the first two.
class ServingProgress final : public SearchProgress {
 public:
  explicit ServingProgress(std::function<void(int)> step) : step_(std::move(step)) {}
  bool Continue(std::string_view, int, int) override {
    step_(steps++);
    return true;
  }
  int steps = 0;

 private:
  std::function<void(int)> step_;
};

// Find Camera on a shared line tries other speeds, or a network camera:
// meanwhile the controllers wait and nothing of theirs is written to the
// line; afterwards, No to what was found, sharing goes on at the speed the
// panel set, the line heard again, and serves what they sent meanwhile.
TEST_F(SharePanel, FindCameraHoldsTheControllersUntilTheLineIsAsThePanelHasIt) {
  struct Case {
    const char* what;
    bool network;  // a network camera searched, not the shared line itself
  };
  const Case cases[] = {{"the shared line itself", false}, {"a network camera", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.lineSpeed = 38400});
    view.texts[kPortBox] = camera->devicePath();
    view.texts[kSpeedBox] = "38400";
    Act([&] { panel.OnOpen(); });
    ASSERT_TRUE(panel.link().port().IsOpen());
    view.messages.clear();
    StartSharing();
    Controller controller(udpPort);
    // A stream form reaches a chain, so its search asks addresses 2 to 7
    // with the network camera open.
    std::unique_ptr<sim::VirtualCamera> networkCamera;
    if (c.network) {
      networkCamera =
          std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, sim::Transport::Tcp);
      view.texts[kPortBox] = networkCamera->portText();
    }
    camera->ClearReceived();
    ServingProgress progress([&](int step) {
      if (step < 2) controller.Send(Encapsulated(0x0100, kZoomCommand, 10 + step));
      ServeFor(30ms);
    });
    view.answerYes = false;
    RunPanelAction(station, [&] { station.finder.OnFindCamera(progress); });
    shared->FollowLine();
    ASSERT_GE(progress.steps, 2);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
    view.questions.clear();
    view.texts[kPortBox] = camera->devicePath();

    ASSERT_TRUE(shared->checked());
    ASSERT_NE(shared->server(), nullptr);
    EXPECT_TRUE(shared->server()->lineAttached());
    for (const std::uint32_t sequence : {10u, 11u}) {
      EXPECT_EQ(ServeUntilReply(controller), Reply(kAck, sequence));
      EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, sequence));
    }
    EXPECT_EQ(shared->server()->counts().lineGone, 0u);
    // The controllers' commands came after the search's own messages, once
    // the line was at 38400 again, and never in between.
    std::vector<Bytes> received = camera->Received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(std::vector<Bytes>(received.end() - 2, received.end()),
              (std::vector<Bytes>{kZoomCommand, kZoomCommand}));
    received.resize(received.size() - 2);
    for (const Bytes& message : received) {
      EXPECT_NE(message, kZoomCommand) << "a controller's command during the search";
    }
    shared.reset();
    Act([&] { panel.link().port().Close(); });
  }
}

// The shared line's device goes away during a search: the loss is the
// panel's, said once, sharing waits with its sockets open, and once the
// device is back and the port opens again, the controller is served.
TEST_F(SharePanel, ALineLostDuringASearchIsSharedAgainOnceBack) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("pelmar-share-search-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string linkPath = (folder / "camera").string();
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  // The search's third message, the version inquiry to camera 2.
  camera->SetVanishing(3);
  view.texts[kPortBox] = linkPath;
  Act([&] { panel.OnOpen(); });
  StartSharing();
  Controller controller(udpPort);
  ServingProgress progress([&](int) { ServeFor(10ms); });
  RunPanelAction(station, [&] { station.finder.OnFindCamera(progress); });
  shared->FollowLine();
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[0].text, "Input/output error");
  EXPECT_TRUE(station.lostPort.deviceGone());
  EXPECT_TRUE(shared->checked());
  EXPECT_FALSE(shared->server()->lineAttached());

  // The camera that vanished goes first: it takes its link with it.
  camera.reset();
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  RunPanelAction(station, [&] { station.lostPort.ReopenLostPort(); });
  shared->FollowLine();
  ASSERT_FALSE(station.lostPort.deviceGone());
  EXPECT_TRUE(shared->server()->lineAttached());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 4));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kAck, 4));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, 4));
  std::filesystem::remove_all(folder);
}

// A pulled camera met by a controller's turn, not by the operator: no box
// waits for anyone, so that the controllers are served as the share's
// rules say while it is gone (a sequence reset answered, a command turned
// away and recorded) and again once it is back; the operator's own action
// still hears the loss in a box, and only then.
TEST_F(SharePanel, AControllerMeetingAPulledCameraRaisesNoBoxAndIsAnsweredOnceItIsBack) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("pelmar-share-pulled-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string linkPath = (folder / "camera").string();
  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  view.texts[kPortBox] = linkPath;
  Load(testing::kTwoRowsAndAButtonCommandFile);
  Act([&] { panel.OnOpen(); });
  StartSharing();
  Controller controller(udpPort);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 1));
  ASSERT_EQ(ServeUntilReply(controller), Reply(kAck, 1));
  ASSERT_EQ(ServeUntilReply(controller), Reply(kCompletion, 1));
  view.messages.clear();

  camera->Disconnect();
  ServeFor(300ms);
  ASSERT_TRUE(station.lostPort.deviceGone());
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
  EXPECT_TRUE(shared->checked());
  // The failure and the loss are in the traffic view instead.
  const link::ExchangeLog& log = panel.link().log();
  bool readFailed = false;
  bool gone = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    readFailed |= log.at(i).outcome == link::RecordOutcome::ReadFailed;
    gone |= log.at(i).outcome == link::RecordOutcome::Gone;
  }
  EXPECT_TRUE(readFailed);
  EXPECT_TRUE(gone);
  // Served while it is gone: the reset as a camera's network side answers
  // it, a command unanswered and counted.
  controller.Send(Encapsulated(0x0200, {0x01}, 0));
  EXPECT_EQ(ServeUntilReply(controller), Encapsulated(0x0201, {0x01}, 0));
  controller.Send(Encapsulated(0x0100, kZoomCommand, 2));
  EXPECT_EQ(ServeUntilReply(controller, 300ms), std::nullopt);
  EXPECT_EQ(shared->server()->counts().lineGone, 1u);
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;

  // The operator's press hears it is gone, as for any lost port.
  RunPanelAction(station, [&] { panel.OnCommandButton(1); });
  shared->FollowLine();
  EXPECT_EQ(view.messages, std::vector<testing::RecordedMessage>{
                               testing::ErrorBox("The device of port " + linkPath +
                                                 " is gone: Pelmar opens it again when it is "
                                                 "back")});

  camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, linkPath);
  RunPanelAction(station, [&] { station.lostPort.ReopenLostPort(); });
  shared->FollowLine();
  ASSERT_FALSE(station.lostPort.deviceGone());
  controller.Send(Encapsulated(0x0100, kZoomCommand, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kAck, 3));
  EXPECT_EQ(ServeUntilReply(controller), Reply(kCompletion, 3));
  EXPECT_EQ(view.messages.size(), 1u);
  std::filesystem::remove_all(folder);
}

// A shared line that fails in a way no lost device explains stops sharing:
// said in the traffic, with the failed read there too, no box, and nothing
// of the server watched any more (a failed line stays readable, and a
// watch left on it would wake the window for ever).
TEST_F(SharePanel, ALineThatFailsOtherwiseStopsSharingSaysSoAndIsWatchedNoMore) {
  StartCamera();
  StartSharing();
  ASSERT_FALSE(host.watched.empty());
  const auto& line = dynamic_cast<const transport::CSerialPort&>(panel.link().port());
  // Reads of the line now fail with EISDIR, which no pulled adapter gives.
  const system::FileDescriptor folder(
      ::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_GE(folder.get(), 0);
  ASSERT_GE(::dup2(folder.get(), static_cast<int>(line.systemHandle())), 0);
  ServeFor(200ms);
  EXPECT_FALSE(shared->checked());
  EXPECT_TRUE(host.watched.empty());
  EXPECT_FALSE(host.wake);
  EXPECT_TRUE(view.messages.empty()) << view.messages[0].text;
  std::string words;
  const link::ExchangeLog& log = panel.link().log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    for (const link::DecodedMessage& m : link::DecodeRecord(log.at(i))) words += m.words + "\n";
  }
  EXPECT_NE(words.find("read failed: "), std::string::npos) << words;
  EXPECT_NE(words.find("sharing stopped: the shared line failed: "), std::string::npos) << words;
}

// A port another program holds: the box says so, as ever, and offers any
// free port instead; taken, sharing starts on the port the system gives,
// and the item says where. A port of 0 that fails has nothing to offer.
TEST_F(SharePanel, AHeldPortIsOfferedAwayForAnyFreeOneAndTheItemSaysWhere) {
  StartCamera();
  share::ShareSettings free;
  free.udpPort = 0;
  PollHost firstHost;
  ShareCamera first(station, firstHost, free);
  ASSERT_TRUE(first.OnShareCamera(true));
  const std::string held = first.server()->ListeningTexts().at(0);
  EXPECT_EQ(first.ListeningText(), "Sharing on " + held);
  share::ShareSettings taken;
  taken.udpPort = static_cast<std::uint16_t>(std::stoi(held.substr(held.rfind(':') + 1)));
  const std::string refused =
      "Pelmar cannot listen for controllers on " + held + ": Address already in use";

  struct Case {
    const char* name;
    bool takeOffer;
    bool shares;
  };
  for (const Case& c : {Case{"OK leaves it unshared", false, false},
                        Case{"the offer shares on another port", true, true}}) {
    SCOPED_TRACE(c.name);
    view.messages.clear();
    view.offers.clear();
    view.takeOffer = c.takeOffer;
    ShareCamera item(station, host, taken);
    EXPECT_EQ(item.OnShareCamera(true), c.shares);
    EXPECT_EQ(item.checked(), c.shares);
    ASSERT_EQ(view.offers.size(), 1u);
    EXPECT_EQ(view.offers[0], std::string(ShareCamera::kAnyFreePortOffer));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], testing::ErrorBox(refused));
    if (!c.shares) {
      EXPECT_EQ(item.ListeningText(), "");
      continue;
    }
    const std::string at = item.server()->ListeningTexts().at(0);
    EXPECT_NE(at, held);
    EXPECT_EQ(at.rfind("udp:127.0.0.1:", 0), 0u) << at;
    EXPECT_EQ(item.ListeningText(), "Sharing on " + at);
    Controller controller(std::stoi(at.substr(at.rfind(':') + 1)));
    controller.Send(Encapsulated(0x0200, {0x01}, 0));
    std::optional<Bytes> answer;
    for (int step = 0; step < 100 && !answer; ++step) {
      pollfd own{controller.fd(), POLLIN, 0};
      if (::poll(&own, 1, 0) > 0) {
        answer = controller.Receive(0ms);
        break;
      }
      std::vector<pollfd> fds;
      for (const std::intptr_t d : host.watched) fds.push_back({static_cast<int>(d), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) > 0) {
        for (const pollfd& p : fds) {
          if (p.revents != 0) item.OnInput(p.fd);
        }
      }
    }
    EXPECT_EQ(answer, Encapsulated(0x0201, {0x01}, 0));
  }

  // Any free port failing (an address not of this machine) offers nothing.
  view.messages.clear();
  view.offers.clear();
  share::ShareSettings elsewhere;
  elsewhere.udpPort = 0;
  elsewhere.listen = *share::ParseIpAddress("192.0.2.1");
  ShareCamera nowhere(station, host, elsewhere);
  EXPECT_FALSE(nowhere.OnShareCamera(true));
  EXPECT_TRUE(view.offers.empty());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(
      view.messages[0].text.rfind("Pelmar cannot listen for controllers on udp:192.0.2.1:0: ", 0),
      0u)
      << view.messages[0].text;
}

// When sharing may start, and what the item says when it may not.
TEST_F(SharePanel, TheItemStartsOnlyOnAnOpenSerialLineAndSaysWhyNot) {
  share::ShareSettings settings;
  settings.udpPort = 0;
  ShareCamera item(station, host, settings);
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
  ShareCamera other(station, otherHost, taken);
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
