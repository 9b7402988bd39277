// Fast replies against the virtual camera's own thread, on every transport
// it serves: a completion timed from the moment the camera acknowledged, and
// a stream the camera closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "link/trace_line.h"
#include "link/visca_link.h"
#include "support/link_harness.h"
#include "support/posix/camera_ports.h"
#include "support/recorded_message.h"
#include "support/sample_slots.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using pelmar::testing::RecordedMessage;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPowerButton = model::kFirstButtonSlot;
const Bytes kAcknowledge{0x90, 0x41, 0xFF};

class FastRepliesOnTheVirtualCamera : public ::testing::TestWithParam<sim::Transport>,
                                      public pelmar::testing::LinkHarness {
 protected:
  void SetUp() override {
    table.addSlider(pelmar::testing::ZoomSlot());
    table.addButton(pelmar::testing::PowerOnButton());
    settings.cameraAddress = 1;
    settings.replySupport = 1;
    settings.fastReplies = true;
  }

  std::unique_ptr<sim::VirtualCamera> camera;
};

std::size_t CountRecords(const ExchangeLog& log, RecordOutcome outcome) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < log.size(); ++i) count += log.at(i).outcome == outcome;
  return count;
}

// A camera that completes each command 150 ms after acknowledging it, and
// takes in nothing meanwhile, pressed 110 ms after each acknowledge: the
// completion comes 40 ms into the next exchange, before that command's
// acknowledge. Fast replies pass it over as late instead of ending the
// exchange on it, and every exchange waits for a completion that comes after
// the wait, as the fixed wait does; neither shows a box.
TEST_P(FastRepliesOnTheVirtualCamera, ACompletionLaterThanTheWaitEndsNoLaterCommand) {
  constexpr int kPresses = 6;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast replies" : "fixed wait");
    settings.fastReplies = fast;
    camera = pelmar::testing::MakeCamera(
        GetParam(), {.pacedLine = GetParam() == sim::Transport::Pty, .completeAfter = 150ms});
    std::atomic<Clock::rep> acknowledgedAt{0};
    camera->SetTrafficObserver([&](bool toCamera, std::span<const std::uint8_t> bytes) {
      if (!toCamera && bytes.size() >= 2 && bytes[1] == 0x41) {
        acknowledgedAt = Clock::now().time_since_epoch().count();
      }
    });
    pelmar::testing::OpenPortOf(link, *camera);
    messages.messages.clear();
    link.log().Clear();
    for (int press = 0; press < kPresses; ++press) {
      if (press != 0) {
        // The same moment in both modes, whatever the camera's own pace.
        std::this_thread::sleep_until(Clock::time_point(Clock::duration(acknowledgedAt)) + 110ms);
      }
      link.SendCommand(kPowerButton);
      const ExchangeRecord& reply = LastReply();
      SCOPED_TRACE(FormatTraceLine(reply));
      if (fast) {
        EXPECT_EQ(LastReplyBytes(), kAcknowledge) << "the exchange's own, and only that";
        EXPECT_EQ(reply.end, ReplyEnd::Wait) << "its completion comes after the wait";
      } else if (press != 0 && GetParam() != sim::Transport::Udp) {
        EXPECT_EQ(LastReplyBytes(), (Bytes{0x90, 0x51, 0xFF, 0x90, 0x41, 0xFF}));
      }
    }
    EXPECT_EQ(messages.messages, std::vector<RecordedMessage>{});
    // Over VISCA over IP the sequence number drops them first.
    if (fast && GetParam() != sim::Transport::Udp) {
      EXPECT_EQ(CountRecords(link.log(), RecordOutcome::Late), kPresses - 1u);
    }
  }
}

// A camera that closes the stream after its acknowledge: the exchange keeps
// what came, as the fixed wait's one read does, and the next exchange is told
// the connection is gone.
TEST(FastRepliesOnAStream, AnEndAfterTheReplyIsToldByTheNextExchange) {
  auto table = std::make_unique<model::CommandTable>();
  table->addButton(pelmar::testing::PowerOnButton());
  LinkSettings settings{1, 1, true};
  pelmar::testing::MessageRecorder messages;
  ViscaLink link(*table, settings, messages);
  const std::unique_ptr<sim::VirtualCamera> camera =
      pelmar::testing::MakeCamera(sim::Transport::Tcp, {.style = sim::ReplyStyle::Silent});
  pelmar::testing::OpenPortOf(link, *camera);
  std::thread closer([&] {
    camera->WaitForReceived(1, 10s);
    camera->SendRaw(kAcknowledge);
    std::this_thread::sleep_for(20ms);
    camera->Disconnect();
  });
  EXPECT_NO_THROW(link.SendCommand(kPowerButton));
  closer.join();
  EXPECT_TRUE(messages.messages.empty()) << "the acknowledge passes";
  EXPECT_THROW(link.SendCommand(kPowerButton), CSerialException);
}

INSTANTIATE_TEST_SUITE_P(Transports, FastRepliesOnTheVirtualCamera,
                         ::testing::ValuesIn(pelmar::testing::kAllTransports),
                         [](const ::testing::TestParamInfo<sim::Transport>& info) {
                           return pelmar::testing::TransportName(info.param);
                         });

}  // namespace
}  // namespace pelmar::link
