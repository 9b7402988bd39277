// pelmar-cli share as a process, the virtual camera on a pty behind it, and
// controllers of our own over real loopback sockets (127.0.0.1 and ::1):
// what each controller gets back, and what reached the serial line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/posix/virtual_camera.h"
#include "support/posix/process.h"
#include "support/posix/share_controller.h"
#include "system/posix/file_descriptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using pelmar::system::FileDescriptor;
using pelmar::testing::Controller;
using pelmar::testing::Encapsulated;
using pelmar::testing::ProcessResult;
using pelmar::testing::Reply;
using pelmar::testing::StartedProcess;

const Bytes kZoomCommand{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes kAck{0x90, 0x41, 0xFF};
const Bytes kCompletion{0x90, 0x51, 0xFF};
const Bytes kPanLeft{0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x01, 0x03, 0xFF};
const Bytes kPanStop{0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x03, 0x03, 0xFF};
const Bytes kZoomStop{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};

// The lowest descriptor number `pid` has free, where its next would go.
rlim_t LowestFreeDescriptor(pid_t pid) {
  std::vector<int> used;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    used.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(used.begin(), used.end());
  rlim_t lowestFree = 0;
  while (lowestFree < used.size() && used[lowestFree] == static_cast<int>(lowestFree)) ++lowestFree;
  return lowestFree;
}

// The system call `pid` is blocked in, its number and first three
// arguments as the system shows them; nothing while it runs (or is ready
// to), as a process that spins always does.
std::optional<std::string> BlockedCall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  if (!(file >> number) || number == "running") return std::nullopt;
  std::string fds;
  std::string count;
  std::string timeout;
  file >> fds >> count >> timeout;
  return number + " " + fds + " " + count + " " + timeout;
}

// Whether `pid` comes back, within 5 s, to the wait it rests in while idle.
bool ComesToRest(pid_t pid, const std::string& resting) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (BlockedCall(pid) == resting) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// What `pid` is blocked in once it is, within 5 s: after its last reply an
// idle server's one wait, with no end.
std::optional<std::string> RestingCall(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<std::string> call = BlockedCall(pid)) return call;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// pelmar-cli sharing the camera's pty; the ports it chose, by form.
class SharedCamera {
 public:
  explicit SharedCamera(pelmar::sim::VirtualCamera& camera, std::vector<std::string> options = {})
      : cli_(Args(camera, options)) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = cli_.OutSoFar();
      // "sharing on udp:127.0.0.1:52381", "sharing on udp-raw:[::1]:1259"
      constexpr std::string_view kSharingOn = "sharing on ";
      for (std::size_t at = out.find(kSharingOn); at != std::string::npos;
           at = out.find(kSharingOn, at + 1)) {
        const std::size_t from = at + kSharingOn.size();
        // Only a whole line: one still being written may hold half a port.
        const std::size_t end = out.find('\n', from);
        if (end == std::string::npos) break;
        const std::string line = out.substr(from, end - from);
        const std::string where = line.substr(0, line.find(' '));
        const std::size_t colon = where.find(':');
        const std::size_t last = where.rfind(':');
        if (colon == std::string::npos || last == colon || last + 1 == where.size() ||
            where.find_first_not_of("0123456789", last + 1) != std::string::npos) {
          continue;
        }
        const std::string form = where.substr(0, colon);
        const int port = std::stoi(where.substr(last + 1));
        if (form == "udp") udp = port;
        if (form == "udp-raw") udpRaw = port;
        if (form == "tcp") tcp = port;
      }
      if (udp != 0 &&
          out.find(expectTcp_ ? "sharing on tcp" : "sharing on udp") != std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  std::string OutSoFar() { return cli_.OutSoFar(); }
  std::string ErrSoFar() { return cli_.ErrSoFar(); }
  // Whether the trace says `words` within `timeout`: it is written as it
  // goes.
  bool TraceSays(const std::string& words, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ErrSoFar().find(words) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  pid_t pid() const { return cli_.pid(); }
  // Stops it as an operator does; gives what it printed.
  ProcessResult Stop() {
    ::kill(cli_.pid(), SIGTERM);
    return cli_.Wait();
  }

  int udp = 0;
  int udpRaw = 0;
  int tcp = 0;

 private:
  std::vector<std::string> Args(const pelmar::sim::VirtualCamera& camera,
                                const std::vector<std::string>& options) {
    std::vector<std::string> args{PELMAR_CLI_PATH, "--trace", "--share-udp", "0"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& o : options) expectTcp_ = expectTcp_ || o == "--share-tcp";
    // The link a camera made for its device, when it made one.
    args.insert(args.end(), {"share", camera.portText(), "9600"});
    return args;
  }

  bool expectTcp_ = false;
  StartedProcess cli_;
};

TEST(ShareCamera, ACommandIsAcknowledgedAndItsLaterCompletionReachesItsController) {
  pelmar::sim::Behaviour behaviour;
  behaviour.completeAfter = 300ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera);
  ASSERT_NE(shared.udp, 0);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 41));
  EXPECT_EQ(controller.Receive(), Reply(kAck, 41));
  // Longer than the fixed wait after the acknowledge: the line was idle
  // when it came, and the socket's owner still gets it.
  EXPECT_EQ(controller.Receive(), Reply(kCompletion, 41));
  EXPECT_EQ(camera.Received(), std::vector<Bytes>{kZoomCommand});
  const ProcessResult r = shared.Stop();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_NE(r.err.find("from 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Completion socket 1; later, to 127.0.0.1:"), std::string::npos) << r.err;
}

TEST(ShareCamera, AnInquirysValueAndAnErrorAreReadBackAsTheCameraSentThem) {
  // Bytes at the line's own pace, so that each reply takes several reads.
  pelmar::sim::Behaviour behaviour;
  behaviour.pacedLine = true;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  camera.SetInquiryValue({0x04, 0x47}, {0x01, 0x02, 0x03, 0x04});
  // Many cameras have no IR cut filter and refuse to be asked about it.
  camera.RefuseInquiry({0x04, 0x01});
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0110, kZoomInquiry, 7));
  EXPECT_EQ(controller.Receive(), Reply({0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}, 7));
  controller.Send(Encapsulated(0x0110, {0x81, 0x09, 0x04, 0x01, 0xFF}, 8));
  EXPECT_EQ(controller.Receive(), Reply({0x90, 0x60, 0x02, 0xFF}, 8));
  shared.Stop();
}

// A controller's version inquiry reads in the trace as Find Camera's does:
// the version reply's fields, not an inquiry's value.
TEST(ShareCamera, AVersionInquirysReplyIsReadAsTheVersionItGives) {
  pelmar::sim::VirtualCamera camera;
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0110, {0x81, 0x09, 0x00, 0x02, 0xFF}, 3));
  EXPECT_EQ(controller.Receive(),
            Reply({0x90, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02, 0xFF}, 3));
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.err.find(": version inquiry to camera 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\tvalue\t\t"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\tVersion reply: vendor 0x0001, model 0x504D, ROM 0x0100, 2 sockets; "
                       "to 127.0.0.1:"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Inquiry reply"), std::string::npos) << r.err;
}

TEST(ShareCamera, TheSequenceResetIsAnsweredAsACameraAnswersIt) {
  pelmar::sim::VirtualCamera camera;
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0200, {0x01}, 0));
  EXPECT_EQ(controller.Receive(), Encapsulated(0x0201, {0x01}, 0));
  // Nothing of it goes to the line.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(camera.Received().empty());
  shared.Stop();
}

TEST(ShareCamera, TwoControllersAtOnceEachGetTheirOwnReplies) {
  pelmar::sim::VirtualCamera camera;
  camera.SetInquiryValue({0x04, 0x47}, {0x00, 0x00, 0x01, 0x02});
  SharedCamera shared(camera, {"--share-listen", "::1"});
  ASSERT_NE(shared.udp, 0);
  Controller first(shared.udp, true);
  Controller second(shared.udp, true);
  first.Send(Encapsulated(0x0100, kZoomCommand, 100));
  second.Send(Encapsulated(0x0110, kZoomInquiry, 200));
  EXPECT_EQ(first.Receive(), Reply(kAck, 100));
  EXPECT_EQ(first.Receive(), Reply(kCompletion, 100));
  EXPECT_EQ(second.Receive(), Reply({0x90, 0x50, 0x00, 0x00, 0x01, 0x02, 0xFF}, 200));
  EXPECT_FALSE(second.Receive(300ms));
  // One at a time on the line, in arrival order.
  EXPECT_EQ(camera.Received(), (std::vector<Bytes>{kZoomCommand, kZoomInquiry}));
  shared.Stop();
}

// The header byte passes as the controller wrote it: a broadcast numbers the
// chain, and the second camera answers under its own reply header.
TEST(ShareCamera, ADaisyChainIsReachedAtTheAddressesTheControllerNames) {
  pelmar::sim::Behaviour behaviour;
  behaviour.pacedLine = true;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  camera.MakeChain(3);
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0100, {0x88, 0x30, 0x01, 0xFF}, 1));
  EXPECT_EQ(controller.Receive(), Reply({0x88, 0x30, 0x04, 0xFF}, 1));
  controller.Send(Encapsulated(0x0100, {0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}, 2));
  EXPECT_EQ(controller.Receive(), Reply({0xA0, 0x41, 0xFF}, 2));
  EXPECT_EQ(controller.Receive(), Reply({0xA0, 0x51, 0xFF}, 2));
  EXPECT_EQ(camera.Received(),
            (std::vector<Bytes>{{0x88, 0x30, 0x01, 0xFF}, {0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}}));
  shared.Stop();
}

TEST(ShareCamera, AFloodIsAnsweredCommandBufferFullNeverABacklog) {
  pelmar::sim::Behaviour behaviour;
  behaviour.processingDelay = 50ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  constexpr std::uint32_t kSent = 20;
  for (std::uint32_t n = 0; n < kSent; ++n) controller.Send(Encapsulated(0x0100, kZoomCommand, n));
  std::size_t full = 0;
  std::size_t acknowledged = 0;
  while (const std::optional<Bytes> reply = controller.Receive(1000ms)) {
    if (*reply == Reply({0x90, 0x60, 0x03, 0xFF}, (*reply)[7])) ++full;
    if (Bytes(reply->begin() + 8, reply->end()) == kAck) ++acknowledged;
  }
  EXPECT_GT(full, 0u);
  EXPECT_GT(acknowledged, 0u);
  // Every message was answered, by the camera or by the server.
  EXPECT_EQ(full + acknowledged, kSent);
  EXPECT_EQ(camera.Received().size(), acknowledged);
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.out.find(std::to_string(full) + " answered \"command buffer full\""),
            std::string::npos)
      << r.out;
}

TEST(ShareCamera, MalformedDatagramsAreDroppedAndNeverReachTheLine) {
  pelmar::sim::VirtualCamera camera;
  SharedCamera shared(camera, {"--share-udp-raw", "0"});
  ASSERT_NE(shared.udpRaw, 0);
  Controller controller(shared.udp);
  Controller raw(shared.udpRaw);
  controller.Send({0x01, 0x00, 0x00});                                 // short header
  controller.Send(Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07}, 1));  // no FF
  controller.Send(Encapsulated(0x0100, Bytes(17, 0x81), 2));           // oversized
  controller.Send(Encapsulated(0x0300, kZoomCommand, 3));              // unknown payload type
  raw.Send({0x90, 0x41, 0xFF});                                        // wrong header byte
  // Nothing comes back to what was dropped, and a good message follows.
  EXPECT_FALSE(controller.Receive(200ms));
  raw.Send(kZoomCommand);
  EXPECT_EQ(raw.Receive(), kAck);
  EXPECT_EQ(raw.Receive(), kCompletion);
  EXPECT_EQ(camera.Received(), std::vector<Bytes>{kZoomCommand});
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.out.find("shared: 5 dropped"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("not passed to the line: short header"), std::string::npos) << r.err;
}

TEST(ShareCamera, AStreamControllerSendsMessagesSplitAnyWay) {
  pelmar::sim::VirtualCamera camera;
  SharedCamera shared(camera, {"--share-tcp", "0"});
  ASSERT_NE(shared.tcp, 0);
  Controller stream(shared.tcp, false, SOCK_STREAM);
  ASSERT_TRUE(stream.connected());
  stream.Send({0x81, 0x01, 0x04});
  std::this_thread::sleep_for(50ms);
  stream.Send({0x07, 0x02, 0xFF});
  Bytes got;
  while (got.size() < 6) {
    const std::optional<Bytes> more = stream.Receive();
    if (!more) break;
    got.insert(got.end(), more->begin(), more->end());
  }
  EXPECT_EQ(got, (Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
  EXPECT_EQ(camera.Received(), std::vector<Bytes>{kZoomCommand});
  shared.Stop();
}

TEST(ShareCamera, AControllerGoneMidTurnLeavesItsRepliesToNoOneWhoTakesItsPlace) {
  // The stream goes while its command's turn is on the line; the completion
  // comes once the next connection has taken the same place in the
  // server's table.
  pelmar::sim::Behaviour behaviour;
  behaviour.processingDelay = 60ms;
  behaviour.completeAfter = 500ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera, {"--share-tcp", "0"});
  ASSERT_NE(shared.tcp, 0);
  {
    Controller gone(shared.tcp, false, SOCK_STREAM);
    ASSERT_TRUE(gone.connected());
    gone.Send(kZoomCommand);
    // Its turn is on the line once the camera has the command.
    ASSERT_TRUE(camera.WaitForReceived(1, 10s));
  }
  std::this_thread::sleep_for(150ms);
  Controller next(shared.tcp, false, SOCK_STREAM);
  ASSERT_TRUE(next.connected());
  EXPECT_EQ(next.Receive(900ms), std::nullopt);
  // Its own command is answered as ever.
  next.Send(kZoomCommand);
  Bytes got;
  while (got.size() < 6) {
    const std::optional<Bytes> more = next.Receive();
    if (!more) break;
    got.insert(got.end(), more->begin(), more->end());
  }
  EXPECT_EQ(got, (Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
  EXPECT_FALSE(next.Receive(200ms));
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.err.find("for no controller: not passed on"), std::string::npos) << r.err;
}

TEST(ShareCamera, ADatagramControllerWhoseTurnIsUnderWayKeepsItsPlace) {
  pelmar::sim::Behaviour behaviour;
  behaviour.processingDelay = 60ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera);
  Controller first(shared.udp);
  first.Send(Encapsulated(0x0100, kZoomCommand, 41));
  // Its turn is under way once the camera has the command.
  ASSERT_TRUE(camera.WaitForReceived(1, 10s));
  // Seven more fill the table, each with a turn waiting; the ninth finds
  // no place but the one whose turn is on the line.
  std::vector<std::unique_ptr<Controller>> others;
  for (int n = 0; n < 8; ++n) {
    others.push_back(std::make_unique<Controller>(shared.udp));
    others.back()->Send(Encapsulated(0x0110, kZoomInquiry, 7));
  }
  EXPECT_EQ(first.Receive(), Reply(kAck, 41));
  EXPECT_EQ(first.Receive(), Reply(kCompletion, 41));
  // Each of the others gets one reply, under its own sequence number; the
  // ninth is told the camera is busy.
  for (std::size_t n = 0; n < others.size(); ++n) {
    const std::optional<Bytes> reply = others[n]->Receive();
    ASSERT_TRUE(reply) << "controller " << n;
    EXPECT_EQ((*reply)[7], 7) << "controller " << n << " got another's reply";
    if (n + 1 == others.size()) {
      EXPECT_EQ(*reply, Reply({0x90, 0x60, 0x03, 0xFF}, 7));
    }
  }
  for (const auto& other : others) EXPECT_FALSE(other->Receive(50ms));
  shared.Stop();
}

TEST(ShareCamera, AConnectionThatFindsNoDescriptorLeftIsClosedAndTheOthersServed) {
  pelmar::sim::VirtualCamera camera;
  SharedCamera shared(camera, {"--share-tcp", "0"});
  ASSERT_NE(shared.tcp, 0);
  Controller first(shared.tcp, false, SOCK_STREAM);
  ASSERT_TRUE(first.connected());
  first.Send(kZoomInquiry);
  ASSERT_TRUE(first.Receive());
  if (!std::filesystem::exists("/proc/self/syscall")) {
    GTEST_SKIP() << "no /proc/PID/syscall to see where a process waits";
  }
  const std::optional<std::string> resting = RestingCall(shared.pid());
  ASSERT_TRUE(resting);
  // No descriptor left: the lowest free number, where the next would go,
  // is beyond the limit.
  const rlim_t lowestFree = LowestFreeDescriptor(shared.pid());
  const rlimit limit{lowestFree, lowestFree};
  ASSERT_EQ(::prlimit(shared.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  {
    // The next finds its connection ended, not left waiting unanswered.
    Controller next(shared.tcp, false, SOCK_STREAM);
    ASSERT_TRUE(next.connected());
    pollfd entry{next.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 2000), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(next.fd(), &byte, 1, 0), 0);
  }
  // It has gone, and the server sleeps in its one wait again rather than
  // spinning on a listener it cannot empty.
  EXPECT_TRUE(ComesToRest(shared.pid(), *resting)) << "resting in " << *resting;
  // The one served still is.
  first.Send(kZoomCommand);
  Bytes got;
  while (got.size() < 6) {
    const std::optional<Bytes> more = first.Receive();
    if (!more) break;
    got.insert(got.end(), more->begin(), more->end());
  }
  EXPECT_EQ(got, (Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
  shared.Stop();
}

// Under a descriptor limit that leaves no room for the one kept back to
// refuse connections with, a share with a TCP listener does not start: a
// connection it could neither take nor refuse would leave its wait woken
// for ever, the controller neither served nor refused.
TEST(ShareCamera, WithNoDescriptorLeftToRefuseAConnectionWithTheTcpShareDoesNotStart) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to test memory
  // with), which a limit this tight takes from them: they report errors of
  // their own and end the program before it says anything.
  GTEST_SKIP() << "a descriptor limit this tight leaves the sanitizers none";
#endif
  pelmar::sim::VirtualCamera camera;
  rlim_t needs = 0;
  {
    SharedCamera shared(camera, {"--share-tcp", "0"});
    ASSERT_NE(shared.tcp, 0);
    needs = LowestFreeDescriptor(shared.pid());
    shared.Stop();
  }
  // One fewer than it held: the last it takes at the start finds no room.
  // Ended after 20 s should it serve all the same.
  const ProcessResult r = pelmar::testing::RunProcess(
      {"/usr/bin/timeout", "-s", "KILL", "20", "/bin/sh", "-c",
       "ulimit -n " + std::to_string(needs - 1) + " && exec \"$0\" \"$@\"", PELMAR_CLI_PATH,
       "--share-udp", "0", "--share-tcp", "0", "share", camera.portText(), "9600"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("cannot listen for controllers on tcp:127.0.0.1:0: Too many open files"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(camera.Received().empty());
}

struct StreamEndCase {
  const char* name;
  bool readsOn;  // only its sending half is closed, and it reads the replies
};

// A stream controller's one send that starts a pan, stops it, starts a zoom
// and stops it, and then its end at once, as `printf ... >
// /dev/tcp/HOST/PORT` or `nc -N` sends them: no message is refused for
// coming together, each reaches the line in order (the stops above all),
// the replies go back while the controller reads, and those it can no
// longer take are counted.
TEST(ShareCamera, EveryMessageAStreamSentBeforeItsEndReachesTheLineInOrder) {
  const StreamEndCase cases[] = {{"closed at once", false},
                                 {"sending half closed, reading on", true}};
  const std::vector<Bytes> burst{kPanLeft, kPanStop, kZoomCommand, kZoomStop};
  Bytes sent;
  Bytes replies;
  for (const Bytes& message : burst) {
    sent.insert(sent.end(), message.begin(), message.end());
    replies.insert(replies.end(), kAck.begin(), kAck.end());
    replies.insert(replies.end(), kCompletion.begin(), kCompletion.end());
  }
  for (const StreamEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    pelmar::sim::VirtualCamera camera;
    SharedCamera shared(camera, {"--share-tcp", "0"});
    ASSERT_NE(shared.tcp, 0);
    auto stream = std::make_unique<Controller>(shared.tcp, false, SOCK_STREAM);
    ASSERT_TRUE(stream->connected());
    stream->Send(sent);
    if (c.readsOn) {
      ASSERT_EQ(::shutdown(stream->fd(), SHUT_WR), 0);
      // Every reply, then the connection's end once the server is done.
      Bytes got;
      while (const std::optional<Bytes> more = stream->Receive()) {
        got.insert(got.end(), more->begin(), more->end());
      }
      EXPECT_EQ(got, replies);
    } else {
      stream.reset();
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (camera.Received().size() < burst.size() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
    }
    EXPECT_EQ(camera.Received(), burst);
    const ProcessResult r = shared.Stop();
    EXPECT_NE(r.out.find("shared: 0 dropped, 0 not allowed, 0 answered \"command buffer full\""),
              std::string::npos)
        << r.out;
    const bool allTaken = r.out.find(", 0 answers not taken") != std::string::npos;
    EXPECT_EQ(allTaken, c.readsOn) << r.out;
  }
}

TEST(ShareCamera, AControllerThatFindsNoPlaceHasItsResetAnsweredAndItsMalformedMessageDropped) {
  pelmar::sim::Behaviour behaviour;
  behaviour.processingDelay = 60ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera);
  // Eight controllers with a turn each, on the line or waiting: no place
  // is free for a ninth.
  std::vector<std::unique_ptr<Controller>> served;
  for (std::uint32_t n = 0; n < 8; ++n) {
    served.push_back(std::make_unique<Controller>(shared.udp));
    served.back()->Send(Encapsulated(0x0100, kZoomCommand, n));
  }
  Controller late(shared.udp);
  late.Send(Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07}, 1));  // no FF
  // The reset asks nothing of the line, and is answered all the same.
  late.Send(Encapsulated(0x0200, {0x01}, 0xFFFFFFFF));
  EXPECT_EQ(late.Receive(), Encapsulated(0x0201, {0x01}, 0xFFFFFFFF));
  EXPECT_FALSE(late.Receive(100ms));
  for (std::uint32_t n = 0; n < served.size(); ++n) {
    EXPECT_EQ(served[n]->Receive(), Reply(kAck, n));
  }
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.out.find("shared: 1 dropped, 0 not allowed, 0 answered \"command buffer full\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("not passed to the line: no terminator"), std::string::npos) << r.err;
}

TEST(ShareCamera, ASilentCameraGivesTheControllerNoReplyAndTheTraceSaysSo) {
  pelmar::sim::Behaviour behaviour;
  behaviour.style = pelmar::sim::ReplyStyle::Silent;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  SharedCamera shared(camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 5));
  // The share's turn waits longer than the panel's fixed 100 ms, for a
  // camera slow to answer.
  EXPECT_TRUE(shared.TraceSays("no whole reply within 500 ms: 127.0.0.1:")) << shared.ErrSoFar();
  EXPECT_FALSE(controller.Receive(0ms));
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.err.find("no whole reply within 500 ms: 127.0.0.1:"), std::string::npos) << r.err;
}

// Two inquiries that the camera answers with values of their own, so that
// each answer shows whose message it answers.
const Bytes kFocusInquiry{0x81, 0x09, 0x04, 0x48, 0xFF};
const Bytes kZoomValue{0x90, 0x50, 0x00, 0x00, 0x01, 0x02, 0xFF};
const Bytes kFocusValue{0x90, 0x50, 0x00, 0x00, 0x03, 0x04, 0xFF};

// Slower than the panel's fixed 100 ms, within the share's bound: each
// answer goes to the controller whose message it answers, the one queued
// behind included.
TEST(ShareCamera, ASlowCamerasAnswerGoesToItsOwnAskerNeverToTheNext) {
  pelmar::sim::Behaviour behaviour;
  behaviour.style = pelmar::sim::ReplyStyle::Late;
  behaviour.delay = 150ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  camera.SetInquiryValue({0x04, 0x47}, {0x00, 0x00, 0x01, 0x02});
  camera.SetInquiryValue({0x04, 0x48}, {0x00, 0x00, 0x03, 0x04});
  SharedCamera shared(camera);
  Controller first(shared.udp);
  Controller second(shared.udp);
  first.Send(Encapsulated(0x0110, kZoomInquiry, 7));
  second.Send(Encapsulated(0x0110, kFocusInquiry, 200));
  EXPECT_EQ(first.Receive(), Reply(kZoomValue, 7));
  EXPECT_EQ(second.Receive(), Reply(kFocusValue, 200));
  EXPECT_FALSE(first.Receive(300ms));
  EXPECT_FALSE(second.Receive(0ms));
  EXPECT_EQ(camera.Received(), (std::vector<Bytes>{kZoomInquiry, kFocusInquiry}));
  shared.Stop();
}

// Later than the bound: the asker's turn has ended, and the answer that
// comes afterwards is its own, too late, for no one else.
TEST(ShareCamera, AnAnswerLaterThanTheBoundIsRecordedAsTooLateAndPassedToNoOne) {
  pelmar::sim::Behaviour behaviour;
  behaviour.style = pelmar::sim::ReplyStyle::Late;
  behaviour.delay = 900ms;
  pelmar::sim::VirtualCamera camera(1, behaviour);
  camera.SetInquiryValue({0x04, 0x47}, {0x00, 0x00, 0x01, 0x02});
  camera.SetInquiryValue({0x04, 0x48}, {0x00, 0x00, 0x03, 0x04});
  SharedCamera shared(camera);
  Controller first(shared.udp);
  Controller second(shared.udp);
  first.Send(Encapsulated(0x0110, kZoomInquiry, 7));
  ASSERT_TRUE(shared.TraceSays("too late for 127.0.0.1:")) << shared.ErrSoFar();
  EXPECT_FALSE(first.Receive(0ms));
  // The camera quick again: the next message is answered as its own.
  behaviour.style = pelmar::sim::ReplyStyle::Normal;
  camera.SetBehaviour(behaviour);
  second.Send(Encapsulated(0x0110, kFocusInquiry, 200));
  EXPECT_EQ(second.Receive(), Reply(kFocusValue, 200));
  EXPECT_FALSE(first.Receive(0ms));
  const ProcessResult r = shared.Stop();
  EXPECT_NE(r.err.find("no whole reply within 500 ms: 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(", 1 answered too late for their turn"), std::string::npos) << r.out;
}

TEST(ShareCamera, APortInUseIsNamedAndNothingReachesTheLine) {
  pelmar::sim::VirtualCamera camera;
  FileDescriptor taken(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
  const std::string port = std::to_string(ntohs(at.sin_port));
  const ProcessResult r = pelmar::testing::RunProcess(
      {PELMAR_CLI_PATH, "--share-udp", port, "share", camera.devicePath(), "9600"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot listen for controllers on udp:127.0.0.1:" + port +
                       ": Address already in use"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(camera.Received().empty());
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

TEST(ShareCamera, BadShareOptionsAreRefusedWithAReason) {
  const RefusedCase cases[] = {
      {"port", {"--share-udp", "70000", "share", "1", "9600"}, "--share-udp takes a port number"},
      {"name", {"--share-listen", "localhost", "share", "1", "9600"}, "names are not looked up"},
      {"allow missing", {"--share-listen", "0.0.0.0", "share", "1", "9600"}, "--share-allow"},
      {"no share", {"--share-tcp", "5678", "ports"}, "are for the share action"},
      {"speed missing", {"share", "1"}, "share needs a PORT and a SPEED"},
      {"value missing", {"--share-allow"}, "--share-allow needs a value"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{PELMAR_CLI_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = pelmar::testing::RunProcess(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// The line's device goes away while shared and comes back under the same
// name: pelmar-cli keeps serving, a controller meanwhile gets no reply (as
// from a camera that is off) and nothing it sent then runs late, and once
// the device is back the controller's command is answered again.
TEST(ShareCamera, SharingGoesOnOnceTheLinesDeviceIsBack) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pelmar-share-back-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string linkPath = (folder / "camera").string();
  auto camera = std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{}, linkPath);
  SharedCamera shared(*camera);
  Controller controller(shared.udp);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 1));
  EXPECT_EQ(controller.Receive(), Reply(kAck, 1));
  EXPECT_EQ(controller.Receive(), Reply(kCompletion, 1));

  camera.reset();  // its pty and its link go, as an adapter pulled out
  std::this_thread::sleep_for(300ms);
  controller.Send(Encapsulated(0x0100, kZoomCommand, 2));
  EXPECT_EQ(controller.Receive(300ms), std::nullopt);

  camera = std::make_unique<pelmar::sim::VirtualCamera>(1, pelmar::sim::Behaviour{}, linkPath);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (shared.OutSoFar().find("sharing again on " + linkPath) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  controller.Send(Encapsulated(0x0100, kZoomCommand, 3));
  EXPECT_EQ(controller.Receive(), Reply(kAck, 3));
  EXPECT_EQ(controller.Receive(), Reply(kCompletion, 3));
  EXPECT_EQ(camera->Received(), std::vector<Bytes>{kZoomCommand});

  const ProcessResult r = shared.Stop();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_NE(r.out.find("sharing again on " + linkPath), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 1 unanswered while the line was gone"), std::string::npos) << r.out;
  EXPECT_NE((r.out + r.err).find("The device of port " + linkPath + " is gone."), std::string::npos)
      << r.out << r.err;
  std::filesystem::remove_all(folder);
}

}  // namespace
