// A camera that vanishes and comes back, as an adapter pulled and plugged in
// again: the real serial port on the link's path sees the line fail, the
// link go and come back to a new pty that answers; a stream camera drops its
// client and serves the next.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "sim/posix/virtual_camera.h"
#include "support/posix/process.h"
#include "support/serial_error_of.h"
#include "support/serial_exchange.h"
#include "support/temp_file.h"
#include "system/posix/file_descriptor.h"
#include "transport/network/network_address.h"
#include "transport/network/network_port.h"
#include "transport/serial/prepare_for_exchanges.h"
#include "transport/serial/serial_port.h"

namespace pelmar::sim {
namespace {

using namespace std::chrono_literals;
using pelmar::testing::ErrorOf;
using pelmar::testing::ExchangeOnPort;

const Bytes kPowerInquiry{0x81, 0x09, 0x04, 0x00, 0xFF};
const Bytes kPowerOn{0x90, 0x50, 0x02, 0xFF};
const Bytes kPowerOnCommand{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
const Bytes kDone{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};  // acknowledge, completion
const Bytes kNetworkChange{0x90, 0x38, 0xFF};

// Where a symbolic link points; nothing when there is no link.
std::optional<std::string> LinkTarget(const std::string& path) {
  char target[256];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

bool Exists(const std::string& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

// Waits until the link is there (or not); false when the time ran out.
bool WaitForLink(const std::string& path, bool there, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Exists(path) != there) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void OpenAt9600(transport::CSerialPort& port, const std::string& path) {
  port.OpenDevice(path, 9600);
  transport::PrepareForExchanges(port);
}

// The `awaited` bytes a test expects, however late a loaded machine brings
// them (up to 10 s), and everything else that arrives within `wait`.
Bytes ReadFor(transport::CameraPort& port, std::chrono::milliseconds wait,
              std::size_t awaited = 0) {
  Bytes bytes;
  std::uint8_t buffer[64];
  const auto read = [&](std::chrono::steady_clock::time_point deadline, std::size_t enough) {
    while (bytes.size() < enough && port.WaitForInput(deadline)) {
      const std::size_t n = port.Read(buffer, sizeof buffer);
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  };
  read(std::chrono::steady_clock::now() + 10s, awaited);
  read(std::chrono::steady_clock::now() + wait, SIZE_MAX);
  return bytes;
}

// The whole answer to `message`, `awaited` bytes long when it is what the
// test expects: the first reply, the rest however late it comes, and
// whatever follows it within 100 ms.
Bytes Answer(transport::CameraPort& port, const Bytes& message, std::size_t awaited) {
  Bytes answer = ExchangeOnPort(port, message, 10s);
  const Bytes rest = ReadFor(port, 100ms, awaited > answer.size() ? awaited - answer.size() : 0);
  answer.insert(answer.end(), rest.begin(), rest.end());
  return answer;
}

class VanishingCameraTest : public ::testing::Test {
 protected:
  // The directory the link goes in, removed with the test.
  pelmar::testing::TempFile place_{"", "not-a-link"};
  const std::string link_ = place_.dir() + "/cam0";
};

TEST_F(VanishingCameraTest, TheLinkLeadsToThePtyAndGoesWithTheCamera) {
  {
    VirtualCamera camera(1, {}, link_);
    EXPECT_EQ(camera.portText(), link_);
    EXPECT_EQ(LinkTarget(link_), camera.devicePath());
    transport::CSerialPort port;
    OpenAt9600(port, link_);
    EXPECT_EQ(Answer(port, kPowerOnCommand, kDone.size()), kDone);
  }
  EXPECT_FALSE(Exists(link_));
}

TEST_F(VanishingCameraTest, ALinkPathTakenByAnythingButALinkIsRefused) {
  // A link left by a camera that was killed is replaced, even dangling.
  ASSERT_EQ(::symlink("/dev/pts/nothing-here", link_.c_str()), 0);
  {
    VirtualCamera camera(1, {}, link_);
    EXPECT_EQ(LinkTarget(link_), camera.devicePath());
  }
  // A file is never replaced, and stays as it was.
  try {
    VirtualCamera camera(1, {}, place_.path());
    ADD_FAILURE() << "a file was taken for a link";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "--link will not replace '" + place_.path() + "', which is not a symbolic link");
  }
  EXPECT_FALSE(LinkTarget(place_.path()));
  EXPECT_TRUE(Exists(place_.path()));
  // Nor is a link made where there is no directory.
  try {
    VirtualCamera camera(1, {}, place_.dir() + "/none/cam0");
    ADD_FAILURE() << "a link was made in no directory";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

// Vanishing on its 2nd message and back 300 ms later, the camera fails the
// client's line as a pulled adapter does, takes its link away, and comes
// back behind the link on a new pty; there it sends a Network Change at
// once when told to (the first read after the reopening finds it) or only
// answers, and vanishes again on the 2nd message after its return.
TEST_F(VanishingCameraTest, VanishesWithItsLinkAndComesBackOnANewPty) {
  for (const bool networkChange : {false, true}) {
    SCOPED_TRACE(networkChange ? "with a Network Change" : "without");
    VirtualCamera camera(1, {.networkChange = networkChange}, link_);
    camera.SetVanishing(2, 300ms);
    camera.SetInquiryValue({0x04, 0x00}, {0x02});
    std::string device = camera.devicePath();
    for (int appearance = 0; appearance < 2; ++appearance) {
      SCOPED_TRACE("appearance " + std::to_string(appearance));
      ASSERT_TRUE(WaitForLink(link_, true, 10s));
      EXPECT_EQ(LinkTarget(link_), camera.devicePath());
      transport::CSerialPort port;
      OpenAt9600(port, link_);
      const bool backAgain = appearance > 0;
      const Bytes change = networkChange && backAgain ? kNetworkChange : Bytes{};
      EXPECT_EQ(ReadFor(port, 100ms, change.size()), change);
      // At its start the camera sends its change in front of the first
      // answer; back, it keeps the value it had.
      const Bytes firstAnswer =
          networkChange && !backAgain ? Bytes{0x90, 0x38, 0xFF, 0x90, 0x50, 0x02, 0xFF} : kPowerOn;
      EXPECT_EQ(Answer(port, kPowerInquiry, firstAnswer.size()), firstAnswer);
      // Unanswered, the 2nd message takes the camera away: the client's
      // line fails as a pulled adapter's, and the link and device are gone.
      EXPECT_EQ(ErrorOf([&] { ExchangeOnPort(port, kPowerInquiry, 10s); }), EIO);
      EXPECT_FALSE(Exists(link_));
      EXPECT_FALSE(Exists(device));
      EXPECT_EQ(ErrorOf([&] { ExchangeOnPort(port, kPowerInquiry, 100ms); }), EIO)
          << "every exchange fails until the port is opened again";
      EXPECT_EQ(camera.returns(), appearance);
      ASSERT_TRUE(WaitForLink(link_, true, 10s)) << "the camera came back";
      EXPECT_EQ(camera.returns(), appearance + 1);
      // Often the number the old one had, which the system gives out again.
      device = camera.devicePath();
      EXPECT_TRUE(Exists(device));
    }
    // Back again, it sends a change when asked, and its values are its own.
    transport::CSerialPort port;
    OpenAt9600(port, link_);
    ReadFor(port, 100ms, networkChange ? kNetworkChange.size() : 0);  // the change at its return
    camera.SendNetworkChange();
    EXPECT_EQ(ReadFor(port, 200ms, kNetworkChange.size()), kNetworkChange);
    EXPECT_EQ(camera.Received().size(), 4u) << "every message was recorded";
  }
  EXPECT_FALSE(Exists(link_));
}

// A camera that does not come back stays away; its device is gone.
TEST_F(VanishingCameraTest, WithoutAReturnTheCameraStaysAway) {
  VirtualCamera camera(1, {}, link_);
  camera.SetVanishing(1);
  transport::CSerialPort port;
  OpenAt9600(port, link_);
  EXPECT_EQ(ErrorOf([&] { ExchangeOnPort(port, kPowerInquiry, 10s); }), EIO);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Exists(link_));
  EXPECT_EQ(camera.returns(), 0);
}

// On a stream the camera drops each client on its 2nd message, counted
// afresh for each connection, and serves the next.
TEST(VanishingStreamCamera, DropsEachConnectionAfterItsMessagesAndServesTheNext) {
  VirtualCamera camera(1, {}, Transport::Tcp);
  camera.SetVanishing(2);
  const std::optional<transport::NetworkAddress> address =
      transport::ParseNetworkAddress(camera.portText());
  ASSERT_TRUE(address);
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE("connection " + std::to_string(connection));
    transport::NetworkPort port;
    port.Open(*address);
    EXPECT_EQ(Answer(port, kPowerOnCommand, kDone.size()), kDone);
    // The 2nd is not answered: the connection's end comes instead.
    EXPECT_EQ(ErrorOf([&] { ExchangeOnPort(port, kPowerInquiry, 10s); }), ECONNRESET);
  }
  EXPECT_EQ(camera.Received().size(), 4u);
}

// A network camera that has gone holds its port until it is destroyed, so
// that a test's "nobody answers there" stays true: no other socket can take
// the number (not another camera, nor the client's own socket or new
// connection when the kernel would give it that number), a datagram goes
// unread and a connection is refused, as where nobody listens.
TEST(GoneNetworkCamera, HoldsItsPortUntilDestroyed) {
  struct Case {
    const char* what;
    Transport transport;
    bool vanishes;  // on its first message; else Disconnect()
  };
  const Case cases[] = {
      {"datagrams, disconnected", Transport::Udp, false},
      {"bare datagrams, disconnected", Transport::UdpRaw, false},
      {"bare datagrams, vanished", Transport::UdpRaw, true},
      {"a stream, disconnected", Transport::Tcp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualCamera camera(1, {}, c.transport);
    const int type = c.transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(camera.networkPort());
    const system::FileDescriptor client(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (c.vanishes) {
      ASSERT_EQ(::sendto(client.get(), kPowerInquiry.data(), kPowerInquiry.size(), 0,
                         reinterpret_cast<const sockaddr*>(&at), sizeof at),
                static_cast<ssize_t>(kPowerInquiry.size()));
      ASSERT_TRUE(camera.WaitForReceived(1, 10s));
    }
    camera.Disconnect();

    const system::FileDescriptor other(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const int bound = ::bind(other.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
    const int bindError = errno;
    EXPECT_EQ(bound, -1) << "another socket took the gone camera's port";
    EXPECT_EQ(bindError, EADDRINUSE);
    if (c.transport == Transport::Tcp) {
      const int connected =
          ::connect(client.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
      const int connectError = errno;
      EXPECT_EQ(connected, -1);
      EXPECT_EQ(connectError, ECONNREFUSED);
    }
  }
}

// The program: vanishing on its 2nd message and back after 0.3 s, with a
// Network Change at its return and on SIGUSR1, until it is told to end; then
// the link goes with it.
TEST_F(VanishingCameraTest, TheProgramVanishesAndComesBackBehindItsLink) {
  pelmar::testing::StartedProcess camera({PELMAR_CAMERA_PATH, "--link", link_, "--vanish-after",
                                          "2", "--return-after", "0.3", "--network-change"});
  ASSERT_EQ(camera.FirstLine(), link_) << "it names the link to open";
  ASSERT_EQ(camera.OutSoFar(), link_ + "\n");
  {
    transport::CSerialPort port;
    OpenAt9600(port, link_);
    const Bytes changeAndDone{0x90, 0x38, 0xFF, 0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
    EXPECT_EQ(Answer(port, kPowerOnCommand, changeAndDone.size()), changeAndDone);
    EXPECT_EQ(ErrorOf([&] { ExchangeOnPort(port, kPowerInquiry, 10s); }), EIO);
    EXPECT_FALSE(Exists(link_));
  }
  ASSERT_TRUE(WaitForLink(link_, true, 10s));
  transport::CSerialPort port;
  OpenAt9600(port, link_);
  EXPECT_EQ(ReadFor(port, 100ms, kNetworkChange.size()), kNetworkChange) << "sent at its return";
  EXPECT_EQ(Answer(port, kPowerInquiry, kPowerOn.size()), kPowerOn)
      << "the value set before it vanished";
  ::kill(camera.pid(), SIGUSR1);
  EXPECT_EQ(ReadFor(port, 300ms, kNetworkChange.size()), kNetworkChange);
  ::kill(camera.pid(), SIGTERM);
  const pelmar::testing::ProcessResult r = camera.Wait();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Exists(link_));
}

}  // namespace
}  // namespace pelmar::sim
