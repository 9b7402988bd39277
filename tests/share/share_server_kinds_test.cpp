// The share server in this process on each test camera this system has (in
// memory, and the virtual camera on a pty where the system has them), with
// controllers on real loopback sockets and the share's own wait: what only a
// limit shortened for the test can show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "share/share_server.h"
#include "share/share_sockets.h"
#include "support/link_harness.h"
#include "support/loopback_controller.h"
#include "support/memory_camera.h"
#include "support/test_camera.h"

namespace pelmar::share {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Encapsulated;
using Controller = testing::LoopbackController;
using Kind = transport::SocketKind;
using Clock = std::chrono::steady_clock;

const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};

// A whole inquiry value, "90 50 ... FF", or a datagram that carries one.
bool IsValue(const std::optional<Bytes>& reply, std::size_t at = 0) {
  return reply && reply->size() >= at + 3 && (*reply)[at] == 0x90 && (*reply)[at + 1] == 0x50 &&
         reply->back() == 0xFF;
}

struct IdleCase {
  const char* name;
  std::chrono::milliseconds idleLimit;
  Kind newcomer;
  bool served;  // whether the newcomer takes the place of the first connection
};
// What GoogleTest prints for a case: its name, never its bytes.
void PrintTo(const IdleCase& c, std::ostream* out) {
  *out << c.name;
}

class IdleConnections : public ::testing::TestWithParam<std::tuple<testing::CameraKind, IdleCase>>,
                        public testing::LinkHarness {
 protected:
  void SetUp() override {
    camera = std::get<0>(GetParam()).make(1, {});
    memory = dynamic_cast<testing::InMemoryCamera*>(camera.get());
    if (memory) memory->OfferLine();
    camera->OpenIn(link);
    settings.cameraAddress = 1;
  }

  void Start(std::chrono::milliseconds idleLimit) {
    const std::optional<std::intptr_t> line = link.port().ShareableLine();
    ASSERT_TRUE(line);
    ShareSettings shareSettings;
    shareSettings.udpPort = 0;
    shareSettings.tcpPort = 0;
    server.emplace(link, *line, shareSettings);
    server->SetIdleLimitForTesting(idleLimit);
    const std::vector<std::string> texts = server->ListeningTexts();
    udp = std::stoi(texts.at(0).substr(texts.at(0).rfind(':') + 1));
    tcp = std::stoi(texts.at(1).substr(texts.at(1).rfind(':') + 1));
  }

  // Whether the camera in memory has something for the line to read: no
  // system wait can watch its line, so the loop looks at it, as Windows
  // looks at a COM port.
  bool MemoryLineHasInput() {
    return memory && server->lineAttached() && link.port().WaitForInput(Clock::now());
  }

  // Runs the server's wait and steps until `done` holds, at most 5 s.
  bool ServeUntil(const std::function<bool()>& done) {
    const Clock::time_point end = Clock::now() + 5s;
    std::array<bool, 1 + 3 + kMaxControllers> ready{};
    while (!done()) {
      if (Clock::now() >= end) return false;
      const std::span<const std::intptr_t> handles = server->Descriptors();
      // The controllers' sockets are not in the wait: it ends now and then
      // to look at them (and at a line in memory).
      Clock::time_point until = Clock::now() + 10ms;
      if (const std::optional<WaitClock::time_point> next = server->Deadline()) {
        until = std::min(until, *next);
      }
      const bool lineInput = MemoryLineHasInput();
      if (lineInput) until = Clock::now();
      WaitForInput(handles, std::span(ready.data(), handles.size()), until);
      if (memory && server->lineAttached()) ready[0] = lineInput || MemoryLineHasInput();
      server->Step(std::span<const bool>(ready.data(), handles.size()));
    }
    return true;
  }
  // What came back to `controller` once it has come.
  std::optional<Bytes> ServeForReply(Controller& controller) {
    if (!ServeUntil([&] { return controller.Readable(); })) return std::nullopt;
    return controller.Receive(0ms);
  }
  // Whether the server closed `controller`'s connection: its end comes, and
  // nothing before it.
  bool ServeUntilClosed(Controller& controller) {
    std::optional<bool> ended;
    if (!ServeUntil([&] { return (ended = controller.EndNow()).has_value(); })) return false;
    return *ended;
  }

  // Eight connections, each served once, the first heard from longest ago.
  void FillThePlacesWithStreams() {
    for (std::size_t n = 0; n < kMaxControllers; ++n) {
      streams.push_back(std::make_unique<Controller>(tcp, false, Kind::Stream));
      ASSERT_TRUE(streams.back()->connected());
      streams.back()->Send(kZoomInquiry);
      ASSERT_TRUE(IsValue(ServeForReply(*streams.back()))) << "connection " << n;
    }
  }

  std::unique_ptr<testing::TestCamera> camera;
  testing::InMemoryCamera* memory = nullptr;
  std::optional<ShareServer> server;
  int udp = 0;
  int tcp = 0;
  std::vector<std::unique_ptr<Controller>> streams;
};

// Eight connections silent past the limit (as a sleeping or powered-off
// peer leaves them) give way, the one heard from longest ago first, to a
// new controller of either kind; heard from within the limit, they keep
// their places and the newcomer is turned away as before. A limit of 0
// stands in for "long ago": no test waits a minute.
TEST_P(IdleConnections, GiveTheirPlacesToANewControllerOnlyPastTheLimit) {
  const IdleCase& c = std::get<1>(GetParam());
  Start(c.idleLimit);
  FillThePlacesWithStreams();
  Controller newcomer(c.newcomer == Kind::Stream ? tcp : udp, false, c.newcomer);
  if (c.newcomer == Kind::Stream) {
    ASSERT_TRUE(newcomer.connected());
    newcomer.Send(kZoomInquiry);
    if (c.served) {
      EXPECT_TRUE(IsValue(ServeForReply(newcomer)));
    } else {
      EXPECT_TRUE(ServeUntilClosed(newcomer)) << "a ninth connection is refused";
    }
  } else {
    newcomer.Send(Encapsulated(0x0110, kZoomInquiry, 9));
    const std::optional<Bytes> reply = ServeForReply(newcomer);
    if (c.served) {
      EXPECT_TRUE(IsValue(reply, 8));
    } else {
      EXPECT_EQ(reply, testing::Reply({0x90, 0x60, 0x03, 0xFF}, 9));
    }
  }
  if (c.served) {
    EXPECT_TRUE(ServeUntilClosed(*streams[0])) << "the first gave its place";
  }
  // The others are served as ever.
  streams[1]->Send(kZoomInquiry);
  EXPECT_TRUE(IsValue(ServeForReply(*streams[1])));
  EXPECT_EQ(server->counts().bufferFull, c.served ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Share, IdleConnections,
    ::testing::Combine(
        ::testing::ValuesIn(testing::LineCameraKinds()),
        ::testing::Values(IdleCase{"ConnectionPastTheLimit", 0ms, Kind::Stream, true},
                          IdleCase{"DatagramPastTheLimit", 0ms, Kind::Datagram, true},
                          IdleCase{"ConnectionWithinTheLimit", kIdleLimit, Kind::Stream, false},
                          IdleCase{"DatagramWithinTheLimit", kIdleLimit, Kind::Datagram, false})),
    [](const auto& info) {
      return std::get<0>(info.param).name + std::string(std::get<1>(info.param).name);
    });

}  // namespace
}  // namespace pelmar::share
