// The shared line's turns on each test camera this system has (in memory,
// and on a real pty with the virtual camera behind it): whose answer is whose
// when the camera answers after a turn has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "share/share_line.h"
#include "share/share_turns.h"
#include "support/link_harness.h"
#include "support/test_camera.h"

namespace {

using namespace std::chrono_literals;
using pelmar::share::ControllerId;
using pelmar::share::RouteOwner;
using pelmar::share::ShareLine;
using pelmar::share::Turn;
using Bytes = std::vector<std::uint8_t>;

const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes kFocusInquiry{0x81, 0x09, 0x04, 0x48, 0xFF};
const Bytes kZoomValue{0x90, 0x50, 0x00, 0x00, 0x01, 0x02, 0xFF};
const Bytes kFocusValue{0x90, 0x50, 0x00, 0x00, 0x03, 0x04, 0xFF};

struct Delivered {
  ControllerId controller;
  std::uint32_t sequence;
  Bytes reply;
  bool operator==(const Delivered&) const = default;
  friend void PrintTo(const Delivered& d, std::ostream* out) {
    *out << "to " << int{d.controller} << " under " << d.sequence << ":";
    for (const std::uint8_t b : d.reply) *out << ' ' << std::hex << int{b} << std::dec;
  }
};

// What the line handed to whom, and how many answers it found too late.
class DeliveryRecord final : public pelmar::share::ReplyDelivery {
 public:
  void Deliver(RouteOwner to, std::span<const std::uint8_t> reply) override {
    delivered.push_back({to.controller, to.sequence, Bytes(reply.begin(), reply.end())});
  }
  std::string_view ControllerName(ControllerId controller) const override {
    return controller == 0 ? "first" : "second";
  }
  void CountTooLate() override { ++tooLate; }

  std::vector<Delivered> delivered;
  int tooLate = 0;
};

Turn TurnOf(ControllerId controller, std::uint32_t sequence, const Bytes& message) {
  Turn turn;
  turn.controller = controller;
  turn.sequence = sequence;
  std::copy(message.begin(), message.end(), turn.message.begin());
  turn.length = message.size();
  return turn;
}

class ShareLineTest : public ::testing::TestWithParam<pelmar::testing::CameraKind>,
                      public pelmar::testing::LinkHarness {
 protected:
  void SetUp() override {
    camera = GetParam().make(1, {});
    camera->OpenIn(link);
    settings.cameraAddress = 1;
  }

  // Follows the turn under way to its end, as the server's wait does.
  void FollowToTheEnd() {
    while (line.busy()) {
      const auto deadline = *line.deadline();
      if (link.port().WaitForInput(deadline)) {
        line.OnReadable();
      } else {
        line.OnTime(std::max(std::chrono::steady_clock::now(), deadline));
      }
    }
  }

  std::unique_ptr<pelmar::testing::TestCamera> camera;
  pelmar::share::SocketRoutes routes;
  DeliveryRecord delivery;
  ShareLine line{link, routes, delivery};
};

struct LateCase {
  const char* name;
  Bytes beforeNextWrite;  // of the first turn's answer: on the line, unread
  Bytes afterNextWrite;   // the rest of it
};

// The first controller's turn has ended unanswered when its answer comes; it
// is waiting on the line, not yet read, as the next controller's message is
// written (the Windows share looks at the line only while an answer is
// owed). It answers the first message, never the second.
TEST_P(ShareLineTest, AnAnswerThatCameBeforeATurnsWriteIsNeverThatTurnsAnswer) {
  const LateCase cases[] = {
      {"whole", kZoomValue, {}},
      {"split across the write", Bytes(kZoomValue.begin(), kZoomValue.begin() + 3),
       Bytes(kZoomValue.begin() + 3, kZoomValue.end())},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    delivery = DeliveryRecord{};
    // The camera answers only what the test writes for it, in its order.
    camera->SetBehaviour({.style = pelmar::sim::ReplyStyle::Silent});
    line.Begin(TurnOf(0, 7, kZoomInquiry));
    FollowToTheEnd();
    ASSERT_FALSE(line.busy());
    camera->SendRaw(c.beforeNextWrite);
    ASSERT_TRUE(link.port().WaitForInput(std::chrono::steady_clock::now() + 2s));
    line.Begin(TurnOf(1, 200, kFocusInquiry));
    ASSERT_TRUE(camera->WaitForReceived(2, 2s));
    if (!c.afterNextWrite.empty()) camera->SendRaw(c.afterNextWrite);
    camera->SendRaw(kFocusValue);
    FollowToTheEnd();
    EXPECT_EQ(delivery.delivered, (std::vector<Delivered>{{1, 200, kFocusValue}}));
    EXPECT_EQ(delivery.tooLate, 1);
    camera->ClearReceived();
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, ShareLineTest,
                         ::testing::ValuesIn(pelmar::testing::LineCameraKinds()),
                         [](const auto& info) { return CameraKindName(info.param); });

}  // namespace
