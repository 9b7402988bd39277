// The share server in this process, on the virtual camera's pty, with
// controllers on real loopback sockets and the one wait pelmar-cli uses:
// what the server sets on the connections it takes, as only this system's
// own socket options show it. What a limit shortened for the test shows is
// in share_server_kinds_test.cpp, on each test camera.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/share_server.h"
#include "share/share_sockets.h"
#include "support/posix/link_fixture.h"
#include "support/posix/share_controller.h"

namespace pelmar::share {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Controller;
using testing::Encapsulated;
using Clock = std::chrono::steady_clock;

const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

// A whole inquiry value, "90 50 ... FF", or a datagram that carries one.
bool IsValue(const std::optional<Bytes>& reply, std::size_t at = 0) {
  return reply && reply->size() >= at + 3 && (*reply)[at] == 0x90 && (*reply)[at + 1] == 0x50 &&
         reply->back() == 0xFF;
}

class SharedLine : public testing::LinkFixture {
 protected:
  void Start(std::chrono::milliseconds idleLimit) {
    ShareSettings shareSettings;
    shareSettings.udpPort = 0;
    shareSettings.tcpPort = 0;
    server.emplace(link, serial->systemHandle(), shareSettings);
    server->SetIdleLimitForTesting(idleLimit);
    const std::vector<std::string> texts = server->ListeningTexts();
    udp = std::stoi(texts.at(0).substr(texts.at(0).rfind(':') + 1));
    tcp = std::stoi(texts.at(1).substr(texts.at(1).rfind(':') + 1));
  }

  // Runs the server's wait and steps until `done` holds, at most 5 s.
  bool ServeUntil(const std::function<bool()>& done) {
    const Clock::time_point end = Clock::now() + 5s;
    std::array<bool, 1 + 3 + kMaxControllers> ready{};
    while (!done()) {
      if (Clock::now() >= end) return false;
      const std::span<const std::intptr_t> handles = server->Descriptors();
      // The controllers' sockets are not in the wait: it ends now and then
      // to look at them.
      Clock::time_point until = Clock::now() + 10ms;
      if (const std::optional<WaitClock::time_point> next = server->Deadline()) {
        until = std::min(until, *next);
      }
      WaitForInput(handles, std::span(ready.data(), handles.size()), until);
      server->Step(std::span<const bool>(ready.data(), handles.size()));
    }
    return true;
  }
  // What came back to `controller` once it has come.
  std::optional<Bytes> ServeForReply(Controller& controller) {
    if (!ServeUntil([&] { return Readable(controller.fd()); })) return std::nullopt;
    return controller.Receive(0ms);
  }

  std::optional<ShareServer> server;
  int udp = 0;
  int tcp = 0;
};

// A peer that goes without a word (asleep, its power or its network gone)
// is asked after, and its connection ends, however long the server is
// silent itself.
TEST_F(SharedLine, ATakenConnectionAsksAfterASilentPeer) {
  Start(kIdleLimit);
  Controller stream(tcp, false, SOCK_STREAM);
  ASSERT_TRUE(stream.connected());
  stream.Send(kZoomInquiry);
  ASSERT_TRUE(IsValue(ServeForReply(stream)));
  // The server's own end of it is listed last.
  const auto fd = static_cast<int>(server->Descriptors().back());
  int value = 0;
  socklen_t length = sizeof value;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &length), 0);
  EXPECT_EQ(value, kKeepAliveIdle.count());
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &value, &length), 0);
  EXPECT_EQ(value, kKeepAliveInterval.count());
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &value, &length), 0);
  EXPECT_EQ(value, kKeepAliveProbes);
}

}  // namespace
}  // namespace pelmar::share
