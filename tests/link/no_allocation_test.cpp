// The camera link allocates nothing per message: every exchange, with every
// kind of reply, on a line or on the network, with the fixed wait or fast
// replies, runs in fixed buffers. A
// counting allocator watches the test's own thread (the virtual camera's
// thread allocates as it pleases).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "link/visca_link.h"
#include "share/share_server.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/camera_ports.h"
#include "support/sample_slots.h"
#include "system/posix/file_descriptor.h"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

// Counts boxes without keeping their text, so that it allocates nothing itself.
class CountingSink : public model::MessageSink {
 public:
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override { ++count; }
  int count = 0;
};

class NoAllocation : public ::testing::TestWithParam<sim::Transport> {};

TEST_P(NoAllocation, EveryExchangeRunsInFixedBuffers) {
  const sim::Transport transport = GetParam();
  const std::unique_ptr<sim::VirtualCamera> camera = pelmar::testing::MakeCamera(transport);
  auto table = std::make_unique<model::CommandTable>();
  table->addSlider(pelmar::testing::ZoomSlot());
  LinkSettings settings{1, 1};
  CountingSink sink;
  ViscaLink link(*table, settings, sink);
  pelmar::testing::OpenPortOf(link, *camera);

  struct Case {
    const char* what;
    sim::Behaviour behaviour;
    int messagesPerRound;
    int dropsPerExchange;
    // The camera goes on sending after the bytes that end a fast exchange (an
    // undefined first reply ends it at once); the rest reaches the next
    // exchanges, whose boxes and drops then vary.
    bool talksOn = false;
    // With fast replies: messages taken out of the replies of a command and
    // an inquiry, each with a record of its own.
    unsigned passedOverPerRound = 0;
  };
  std::vector<Case> cases = {
      {"acknowledge and completion", {sim::ReplyStyle::Normal}, 0, 0},
      {"error replies", {sim::ReplyStyle::ErrorReply, {}, 0x41}, 2, 0},
      {"foreign header", {sim::ReplyStyle::ForeignHeader}, 2, 0, true},
      {"silence", {sim::ReplyStyle::Silent}, 2, 0},
      {"flood", {sim::ReplyStyle::Flood}, 0, 0, true},
      {"one long block", {sim::ReplyStyle::Oversized}, 0, 0, true},
      // A Network Change and a late completion before the answer; during an
      // inquiry, the command's completion is late too.
      {"messages that answer nothing",
       {.style = sim::ReplyStyle::Scripted,
        .script = {0x90, 0x38, 0xFF, 0x90, 0x52, 0xFF, 0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
       0,
       0,
       false,
       5},
  };
  // Dropping a datagram and noting it in the traffic view is part of the
  // exchange too.
  if (pelmar::testing::IsDatagrams(transport)) {
    cases.push_back({"a stranger's datagram", {.stray = sim::Stray::OtherSender}, 0, 1});
  }
  if (transport == sim::Transport::Udp) {
    cases.push_back({"another sequence number", {.stray = sim::Stray::OtherSequence}, 0, 1});
    cases.push_back({"another payload type", {.stray = sim::Stray::OtherPayloadType}, 0, 1});
  }
  for (const bool fast : {false, true}) {
    for (const bool recording : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(recording ? "recording" : "not recording");
        SCOPED_TRACE(fast ? "fast replies" : "the fixed wait");
        settings.fastReplies = fast;
        link.log().SetEnabled(recording);
        // What an earlier case's camera still sends is over before this one,
        // however loaded the machine.
        ASSERT_TRUE(camera->WaitUntilAnswered(camera->Received().size(), std::chrono::seconds(10)));
        camera->SetBehaviour(c.behaviour);
        link.SendCommand(0);  // warm-up outside the count
        sink.count = 0;
        const std::uint64_t recordsBefore = link.log().total();
        allocations = 0;
        counting = true;
        for (int i = 0; i < 5; ++i) {
          table->sliderPositions[0] = i * 100;
          link.SendCommand(0);
          link.port().PurgeInput();  // as the sweep does before each inquiry
          link.InquireValue(0);
        }
        counting = false;
        EXPECT_EQ(allocations, 0u);
        if (fast && c.talksOn) continue;
        EXPECT_EQ(sink.count, 5 * c.messagesPerRound);
        // Five commands and five inquiries, each with its reply and its drops.
        EXPECT_EQ(link.log().total() - recordsBefore,
                  recording ? 20u + 10u * static_cast<unsigned>(c.dropsPerExchange) +
                                  (fast ? 5u * c.passedOverPerRound : 0u)
                            : 0u);
      }
    }
  }
}

TEST_P(NoAllocation, BroadcastsRunInTheSameFixedBuffers) {
  const std::unique_ptr<sim::VirtualCamera> camera = pelmar::testing::MakeCamera(GetParam());
  camera->MakeChain(3);
  auto table = std::make_unique<model::CommandTable>();
  LinkSettings settings{1, 1};
  CountingSink sink;
  ViscaLink link(*table, settings, sink);
  pelmar::testing::OpenPortOf(link, *camera);
  link.SendBroadcast(Broadcast::AddressSet);  // warm-up outside the count
  allocations = 0;
  counting = true;
  int answered = 0;
  for (int i = 0; i < 5; ++i) {
    answered += link.SendBroadcast(Broadcast::AddressSet).cameras;
    answered +=
        link.SendBroadcast(Broadcast::InterfaceClear).outcome == BroadcastResult::Outcome::Answered;
  }
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(answered, 5 * (3 + 1));
}

// A Network Change that waits before an exchange is looked at in the link's
// receive buffer and recorded before the purge: that allocates nothing either.
TEST_P(NoAllocation, ANetworkChangeFoundBeforeThePurgeIsRecordedInFixedBuffers) {
  const std::unique_ptr<sim::VirtualCamera> camera = pelmar::testing::MakeCamera(GetParam());
  auto table = std::make_unique<model::CommandTable>();
  table->addSlider(pelmar::testing::ZoomSlot());
  LinkSettings settings{1, 1};
  CountingSink sink;
  ViscaLink link(*table, settings, sink);
  pelmar::testing::OpenPortOf(link, *camera);
  link.SendCommand(0);  // warm-up outside the count
  std::size_t counted = 0;
  for (int i = 0; i < 5; ++i) {
    camera->SendNetworkChange();
    ASSERT_TRUE(
        link.port().WaitForInput(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
    allocations = 0;
    counting = true;
    link.SendCommand(0);
    counting = false;
    counted += allocations;
  }
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(link.networkChangesSeen(), 5u);
  EXPECT_EQ(sink.count, 0);
}

// A shared line takes a controller's datagrams, writes them, follows the
// replies and answers, all in fixed buffers: the server's steps, and the one
// wait between them, allocate nothing once the controller is known.
TEST(NoAllocationShared, EveryStepOfASharedLineRunsInFixedBuffers) {
  sim::VirtualCamera camera;
  auto table = std::make_unique<model::CommandTable>();
  LinkSettings settings{1, 1};
  CountingSink sink;
  ViscaLink link(*table, settings, sink);
  pelmar::testing::OpenPortOf(link, camera);
  share::ShareSettings shareSettings;
  shareSettings.udpPort = 0;
  share::ShareServer server(link, dynamic_cast<CSerialPort&>(link.port()).systemHandle(),
                            shareSettings);
  const std::string listening = server.ListeningTexts().front();
  const auto port =
      static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));

  system::FileDescriptor controller(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send = [&](std::initializer_list<std::uint8_t> datagram) {
    const std::vector<std::uint8_t> bytes(datagram);
    EXPECT_EQ(::sendto(controller.get(), bytes.data(), bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
  };
  // Serves until `replies` datagrams have come back to the controller.
  auto serve = [&](int replies) {
    std::array<bool, 16> ready{};
    std::array<std::uint8_t, 64> reply{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (replies > 0 && std::chrono::steady_clock::now() < deadline) {
      const std::span<const std::intptr_t> handles = server.Descriptors();
      const std::optional<share::WaitClock::time_point> next = server.Deadline();
      counting = true;
      share::WaitForInput(
          handles, std::span(ready.data(), handles.size()),
          next ? *next : std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      server.Step(std::span<const bool>(ready.data(), handles.size()));
      counting = false;
      while (::recv(controller.get(), reply.data(), reply.size(), 0) > 0) --replies;
    }
    return replies == 0;
  };
  const std::initializer_list<std::uint8_t> command{0x01, 0x00, 0x00, 0x06, 0,    0,    0,
                                                    1,    0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
  send(command);
  ASSERT_TRUE(serve(2));  // warm-up: the controller is known from here on
  allocations = 0;
  for (int i = 0; i < 5; ++i) {
    send(command);
    send({0x01, 0x10, 0x00, 0x05, 0, 0, 0, 2, 0x81, 0x09, 0x04, 0x47, 0xFF});
    send({0x01, 0x00, 0x00, 0x09, 0, 0, 0, 3, 0x81, 0x01});  // dropped
    send({0x02, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x01});        // the reset
    ASSERT_TRUE(serve(2 + 1 + 1));
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(server.counts().dropped, 5u);
}

INSTANTIATE_TEST_SUITE_P(Transports, NoAllocation,
                         ::testing::ValuesIn(pelmar::testing::kAllTransports),
                         [](const ::testing::TestParamInfo<sim::Transport>& info) {
                           return pelmar::testing::TransportName(info.param);
                         });

}  // namespace
}  // namespace pelmar::link
