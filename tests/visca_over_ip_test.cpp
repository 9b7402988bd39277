// The VISCA over IP envelope on the line: the sequence reset at "Open", one
// sequence number per message, and the replies a port must drop. The
// port talks to a bare loopback socket that plays the camera byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/visca_link.h"
#include "protocol/visca_over_ip.h"
#include "sim/posix/virtual_camera.h"
#include "support/link_harness.h"
#include "support/posix/loopback_port.h"
#include "support/posix/serial_exchange.h"
#include "support/serial_error_of.h"
#include "system/posix/file_descriptor.h"
#include "transport/network/network_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using pelmar::testing::ErrorOf;
using Bytes = std::vector<std::uint8_t>;

// The length field is sent as the caller gave it, not computed from the payload; a test relies on
// this to send a header that lies about its size.
Bytes Cat(const IpHeader& header, const Bytes& payload) {
  const IpHeaderBytes h = EncodeIpHeader(header);
  Bytes datagram(h.size() + payload.size());
  std::copy(h.begin(), h.end(), datagram.begin());
  std::copy(payload.begin(), payload.end(), datagram.begin() + kIpHeaderSize);
  return datagram;
}

// `unit` over and over, `size` bytes in all.
Bytes Repeated(const Bytes& unit, std::size_t size) {
  // The unit must not be empty, since its size is the divisor. The size need not be a multiple of
  // it: 128 bytes of a three-byte unit are 42 whole copies and two bytes more.
  Bytes bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(unit[i % unit.size()]);
  return bytes;
}

// A loopback datagram socket standing in for the camera.
class BareCamera {
 public:
  // Both sockets are bound without a port number, so the system gives each its own. The camera's
  // is read back here and kept in host byte order for the address text.
  BareCamera() : socket_(Bound()), other_(Bound()) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&self), &length);
    port_ = ntohs(self.sin_port);
  }

  // The host is a written-out address, so opening it asks no name server.
  NetworkAddress Address(NetworkForm form) const {
    return {form, "127.0.0.1", std::to_string(port_)};
  }

  // The next datagram, and who sent it; empty when none comes within a second.
  Bytes Receive() {
    pollfd entry{socket_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 1000) != 1) return {};
    Bytes datagram(2048);
    // recvfrom reads the length as the room available and overwrites it, so it must be set before
    // each call.
    socklen_t length = sizeof client_;
    const ssize_t n = ::recvfrom(socket_.get(), datagram.data(), datagram.size(), 0,
                                 reinterpret_cast<sockaddr*>(&client_), &length);
    // A failed receive returns -1 and ends up as an empty datagram, the same as a timeout.
    datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return datagram;
  }

  // To the latest client, from the camera's socket or from another one.
  void Send(const Bytes& datagram, bool fromElsewhere = false) {
    // Replies go to the sender stored by the last Receive, so a test has to receive once before it
    // sends. The other socket shares the IP address and differs only in its port.
    const int fd = fromElsewhere ? other_.get() : socket_.get();
    ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&client_), sizeof client_),
              static_cast<ssize_t>(datagram.size()));
  }

 private:
  // The zeroed port field asks the system for a free port, so tests running side by side don't
  // collide. A failed bind throws, which ends the test during construction.
  static system::FileDescriptor Bound() {
    system::FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0) {
      throw std::runtime_error("bind");
    }
    return fd;
  }

  system::FileDescriptor socket_;
  system::FileDescriptor other_;
  std::uint16_t port_ = 0;
  sockaddr_in client_{};
};

const Bytes kPowerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};

// The camera never answers the reset here, yet Open still succeeds and messages go out. The second
// round opens the same port object again and must start over: reset with sequence 0, then 1 for
// the command and 2 for the inquiry.
TEST(ViscaOverIp, OpenResetsTheSequenceAndEachMessageCountsOn) {
  BareCamera camera;
  NetworkPort port;
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first Open" : "Open again");
    port.Open(camera.Address(NetworkForm::EncapsulatedUdp));
    EXPECT_EQ(camera.Receive(), (Bytes{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
    port.Write(kPowerOn.data(), kPowerOn.size());
    EXPECT_EQ(camera.Receive(), Cat({kViscaCommandType, 6, 1}, kPowerOn));
    port.Write(kZoomInquiry.data(), kZoomInquiry.size());
    EXPECT_EQ(camera.Receive(), Cat({kViscaInquiryType, 5, 2}, kZoomInquiry));
    EXPECT_EQ(port.sequence(), 2u);
  }
  // The bare form sends nothing at Open and each message as it is.
  port.Open(camera.Address(NetworkForm::RawUdp));
  port.Write(kPowerOn.data(), kPowerOn.size());
  EXPECT_EQ(camera.Receive(), kPowerOn);
}

// Keeps one entry per dropped datagram in three lists that run in step. The sender is stored as a
// string of its own, so it can be checked after the callback has returned.
class RecordingObserver : public PortObserver {
 public:
  void NoteDropped(const DroppedInput& dropped) override {
    reasons.push_back(dropped.reason);
    senders.emplace_back(dropped.sender);
    expected.push_back(dropped.expectedSequence);
  }
  std::vector<DropReason> reasons;
  std::vector<std::string> senders;
  std::vector<std::uint32_t> expected;
};

TEST(ViscaOverIp, OnlyTheRepliesToTheLatestMessageAreRead) {
  struct Datagram {
    Bytes bytes;
    bool fromElsewhere = false;
  };
  struct Case {
    const char* what;
    // Built for the sequence number of the message just sent.
    std::vector<Datagram> (*datagrams)(std::uint32_t sequence);
    Bytes read;
    std::vector<DropReason> dropped;
  };
  static const Bytes kAck{0x90, 0x41, 0xFF};
  static const Bytes kDone{0x90, 0x51, 0xFF};
  const Case cases[] = {
      {"acknowledge and completion, a datagram each",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaReplyType, 3, s}, kAck)},
                                      {Cat({kViscaReplyType, 3, s}, kDone)}};
       },
       {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF},
       {}},
      {"the previous message's reply",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaReplyType, 3, s - 1}, kAck)},
                                      {Cat({kViscaReplyType, 3, s}, kDone)}};
       },
       {0x90, 0x51, 0xFF},
       {DropReason::OtherSequence}},
      {"a control reply",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kControlReplyType, 1, s}, {0x01})}};
       },
       {},
       {DropReason::OtherPayloadType}},
      {"a VISCA command coming back",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaCommandType, 3, s}, kAck)}};
       },
       {},
       {DropReason::OtherPayloadType}},
      {"shorter than a header",
       [](std::uint32_t) {
         return std::vector<Datagram>{{{0x01, 0x11, 0x00, 0x03}}};
       },
       {},
       {DropReason::ShortHeader}},
      {"a length field the datagram does not match",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaReplyType, 5, s}, kAck)}};
       },
       {},
       {DropReason::LengthMismatch}},
      {"the right header from another port",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaReplyType, 3, s}, kAck), true}};
       },
       {},
       {DropReason::OtherSender}},
      {"a payload of 200 bytes, cut to the 128 a read takes",
       [](std::uint32_t s) {
         return std::vector<Datagram>{{Cat({kViscaReplyType, 200, s}, Repeated(kAck, 200))}};
       },
       Repeated(kAck, 128),
       {}},
  };
  BareCamera camera;
  NetworkPort port;
  RecordingObserver observer;
  port.SetObserver(&observer);
  port.Open(camera.Address(NetworkForm::EncapsulatedUdp));
  camera.Receive();  // the reset
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observer = {};
    port.PurgeInput();
    port.Write(kPowerOn.data(), kPowerOn.size());
    camera.Receive();
    for (const Datagram& d : c.datagrams(port.sequence())) camera.Send(d.bytes, d.fromElsewhere);
    // Each datagram is read or dropped; loopback may deliver them late on a
    // loaded machine, so the reads go on until all have had their turn.
    Bytes read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint8_t buffer[128];
    while ((read.size() < c.read.size() || observer.reasons.size() < c.dropped.size()) &&
           port.WaitForInput(deadline)) {
      const std::size_t n = port.Read(buffer, sizeof buffer);
      read.insert(read.end(), buffer, buffer + n);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(observer.reasons, c.dropped);
    for (const std::uint32_t e : observer.expected) EXPECT_EQ(e, port.sequence());
    for (const std::string& sender : observer.senders)
      EXPECT_TRUE(sender.starts_with("127.0.0.1:"));
  }
}

// A resolver that answers every name with the addresses it was given, or
// keeps the caller waiting first; no test asks a real name server.
class FixedResolver : public NameResolver {
 public:
  explicit FixedResolver(std::vector<std::string> numeric, std::chrono::milliseconds delay = {})
      : numeric_(std::move(numeric)), delay_(delay) {}
  NameLookup Resolve(const std::string&, std::uint16_t port, bool) override {
    ++asked;
    std::this_thread::sleep_for(delay_);
    NameLookup lookup;
    for (const std::string& text : numeric_) {
      SocketAddress& a = lookup.addresses[lookup.count++];
      a.ipv6 = text.find(':') != std::string::npos;
      ::inet_pton(a.ipv6 ? AF_INET6 : AF_INET, text.c_str(), a.ip.data());
      a.port = port;
    }
    return lookup;
  }
  std::atomic<int> asked = 0;

 private:
  std::vector<std::string> numeric_;
  std::chrono::milliseconds delay_;
};

// Adds the control events to the recorded drops, with events and addresses in step, so the last
// address belongs to the last event.
class ControlObserver : public RecordingObserver {
 public:
  void NoteControl(const ControlNote& note) override {
    events.push_back(note.event);
    addresses.emplace_back(note.address);
  }
  std::vector<ControlEvent> events;
  std::vector<std::string> addresses;
};

TEST(NetworkPortOpen, AResetRefusedByTheCameraFailsOpenAndLeavesThePortClosed) {
  BareCamera camera;
  NetworkPort port;
  ControlObserver observer;
  port.SetObserver(&observer);
  // Open waits for the camera's control reply on this thread, so the refusal has to come from
  // another one. It receives first, because only that tells it where to send.
  std::thread refuse([&] {
    camera.Receive();
    // A control reply whose payload is 0F 01 counts as a refusal of the reset.
    camera.Send(Cat({kControlReplyType, 2, 0}, {0x0F, 0x01}));
  });
  const std::uint32_t error =
      ErrorOf([&] { port.Open(camera.Address(NetworkForm::EncapsulatedUdp)); });
  // Joined before the first expectation, so the thread has finished with the camera by the time
  // results are checked.
  refuse.join();
  EXPECT_EQ(error, static_cast<std::uint32_t>(EPROTO));
  EXPECT_FALSE(port.IsOpen()) << "half an Open is no open port";
  // Writing afterwards fails with EBADF, which shows that the socket is really gone and not only
  // reported closed.
  EXPECT_EQ(ErrorOf([&] { port.Write(kPowerOn.data(), kPowerOn.size()); }),
            static_cast<std::uint32_t>(EBADF));
  EXPECT_EQ(observer.events,
            (std::vector<ControlEvent>{ControlEvent::ResetSent, ControlEvent::ResetRefused}));
}

// The lookup takes six seconds and Open must give up within four, for the datagram and the stream
// form alike. The resolver would return a usable address in the end, so the failure can come only
// from the time limit.
TEST(NetworkPortOpen, ANameServerThatDoesNotAnswerEndsOpenWithinItsBound) {
  const auto slow = std::make_shared<FixedResolver>(std::vector<std::string>{"127.0.0.1"},
                                                    std::chrono::seconds(6));
  for (NetworkForm form : {NetworkForm::EncapsulatedUdp, NetworkForm::RawTcp}) {
    NetworkPort port(slow);
    const auto start = std::chrono::steady_clock::now();
    try {
      port.Open({form, "camera.invalid", "9"});
      ADD_FAILURE() << "opened";
    } catch (const CSerialException& e) {
      // The source says which numbering the code belongs to: here it is a resolver code, not an
      // errno value. The cast matters where EAI_ codes are negative, as in glibc, since errorCode
      // is compared as unsigned.
      EXPECT_EQ(e.source, ErrorSource::Resolver);
      EXPECT_EQ(e.errorCode, static_cast<std::uint32_t>(EAI_AGAIN));
    }
    // Well before the lookup itself would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(port.IsOpen());
  }
}

// An empty host is refused in the same way. The trace and the count of lookups together show that
// each name is turned down before the resolver is reached.
TEST(NetworkPortOpen, AHostNameWithAControlCharacterIsRefusedBeforeAnyLookup) {
  struct CountingResolver : NameResolver {
    NameLookup Resolve(const std::string&, std::uint16_t, bool) override {
      ++asked;
      return {};
    }
    // Atomic, because a lookup may run on a thread other than the one that reads the count.
    std::atomic<int> asked = 0;
  };
  const auto resolver = std::make_shared<CountingResolver>();
  NetworkPort port(resolver);
  // The explicit length keeps the embedded NUL. Built from the bare literal, the string would stop
  // there and become the valid address 127.0.0.1.
  for (const std::string& host : {std::string("127.0.0.1\0.invalid", 19), std::string("cam\tera"),
                                  std::string("camera\x7F"), std::string()}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(ErrorOf([&] {
                port.Open({NetworkForm::EncapsulatedUdp, host, std::nullopt});
              }),
              static_cast<std::uint32_t>(EAI_NONAME));
  }
  EXPECT_EQ(resolver->asked, 0);
}

// A lookup runs apart only where it could wait on a name server: an address
// written out is converted on the caller's thread, so no "Open" of one leaves
// a thread behind.
TEST(NetworkPortOpen, AnAddressWrittenOutIsNotLookedUpApart) {
  struct ThreadResolver : NameResolver {
    NameLookup Resolve(const std::string&, std::uint16_t port, bool) override {
      // Remembers the calling thread, which the test compares with its own to see whether the
      // lookup ran apart.
      askedOn = std::this_thread::get_id();
      NameLookup lookup;
      // Every host gets the loopback address, whatever was asked, so Open succeeds for the made-up
      // names too.
      lookup.addresses[0].ip = {127, 0, 0, 1};
      lookup.addresses[0].port = port;
      lookup.count = 1;
      return lookup;
    }
    std::thread::id askedOn;
  };
  struct Case {
    const char* host;
    bool apart;
  };
  // The last two only resemble addresses: 999 is out of range for an octet and 10.0.0 has three
  // parts, so both are treated as names.
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"::1", false}, Case{"camera", true},
                        Case{"999.0.0.1", true}, Case{"10.0.0", true}}) {
    SCOPED_TRACE(c.host);
    const auto resolver = std::make_shared<ThreadResolver>();
    NetworkPort port(resolver);
    // The raw datagram form sends nothing at Open, so no camera has to listen on the port.
    port.Open({NetworkForm::RawUdp, c.host, std::string("9")});
    EXPECT_EQ(resolver->askedOn != std::this_thread::get_id(), c.apart);
  }
}

// A name that gives ::1 and 127.0.0.1, as "localhost" does, reaches a camera
// that listens on either one; the other is let go. The bare form has nothing
// to ask at "Open": its first message goes to ::1 alone, and when the camera
// is not there, the next message goes to the next address.
TEST(NetworkPortOpen, EveryAddressANameGivesIsTriedAndTheAnsweringOneKept) {
  struct Case {
    sim::Transport transport;
    NetworkForm form;
    const char* listen;
    bool firstMessageLost;  // it went to the address where nobody listens
  };
  const Case cases[] = {
      {sim::Transport::Udp, NetworkForm::EncapsulatedUdp, "127.0.0.1", false},
      {sim::Transport::Udp, NetworkForm::EncapsulatedUdp, "::1", false},
      {sim::Transport::UdpRaw, NetworkForm::RawUdp, "127.0.0.1", true},
      {sim::Transport::UdpRaw, NetworkForm::RawUdp, "::1", false},
      {sim::Transport::Tcp, NetworkForm::RawTcp, "127.0.0.1", false},
  };
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " " + std::to_string(static_cast<int>(c.form)));
    // The other address holds the camera's port with a socket that reads
    // nothing: there nobody answers, nor refuses a stream, and the port's
    // own socket for it cannot be given that number and hear itself.
    const std::string other = std::string(c.listen) == "::1" ? "127.0.0.1" : "::1";
    const int type = c.transport == sim::Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    std::unique_ptr<sim::VirtualCamera> camera;
    system::FileDescriptor held;
    const std::uint16_t service = pelmar::testing::TakeOnBoth(
        [&] {
          camera =
              std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, c.transport, 0, c.listen);
          return camera->networkPort();
        },
        [&](std::uint16_t at) { held = pelmar::testing::HoldPort(type, other, at); });
    NetworkPort port(both);
    ControlObserver observer;
    port.SetObserver(&observer);
    port.Open({c.form, "localhost.invalid", std::to_string(service)});
    if (c.firstMessageLost) {
      EXPECT_EQ(pelmar::testing::ExchangeOnPort(port, kPowerOn, std::chrono::milliseconds(100)),
                Bytes{});
      EXPECT_TRUE(camera->Received().empty()) << "sent to one address only";
      EXPECT_EQ(port.cameraAddress(), "") << "none has answered yet";
    }
    // The acknowledgement and the completion, however long a loaded machine
    // takes to bring them.
    const Bytes answer{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
    port.PurgeInput();
    port.Write(kPowerOn.data(), kPowerOn.size());
    Bytes reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint8_t buffer[128];
    while (reply.size() < answer.size() && port.WaitForInput(deadline)) {
      const std::size_t n = port.Read(buffer, sizeof buffer);
      reply.insert(reply.end(), buffer, buffer + n);
    }
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(camera->Received(), std::vector<Bytes>{kPowerOn}) << "the camera got it once";
    const std::string ip = c.listen;
    const std::string at = ip.find(':') != std::string::npos ? "[" + ip + "]:" : ip + ":";
    EXPECT_TRUE(port.cameraAddress().starts_with(at)) << port.cameraAddress();
    // It listens only where the camera is reached from, not on every interface.
    EXPECT_TRUE(port.localAddress().starts_with(at)) << port.localAddress();
    ASSERT_FALSE(observer.events.empty());
    EXPECT_EQ(observer.events.back(), ControlEvent::CameraChosen);
    EXPECT_EQ(observer.addresses.back(), port.cameraAddress());
  }
}

// The bare form, with a name that gives ::1 and 127.0.0.1 as "localhost"
// does: each message goes to one address only, the first that answers is
// kept, and one that stays silent through an exchange's wait hands the next
// message to the next address, round again to the first after the last.
TEST(NetworkPortOpen, TheBareFormSendsEachMessageToOneAddressUntilOneAnswers) {
  const Bytes powerInquiry{0x81, 0x09, 0x04, 0x00, 0xFF};
  const Bytes powerOn{0x90, 0x50, 0x02, 0xFF};
  struct Case {
    const char* what;
    bool onFirst;                // a camera listens on ::1
    bool onSecond;               // and one on 127.0.0.1, at the same port
    bool firstIsSilentAt;        // the ::1 camera leaves its first message unanswered
    std::vector<bool> answered;  // each of four exchanges
    std::size_t firstGets;       // messages the ::1 camera received
    std::size_t secondGets;      // and the 127.0.0.1 camera
    const char* chosen;          // where the port settles
  };
  const Case cases[] = {
      {"a camera on both addresses gets each message once, on the first",
       true,
       true,
       false,
       {true, true, true, true},
       4,
       0,
       "[::1]:"},
      {"a camera on the first address only",
       true,
       false,
       false,
       {true, true, true, true},
       4,
       0,
       "[::1]:"},
      {"a camera on the second address only: the first message is lost at the first",
       false,
       true,
       false,
       {false, true, true, true},
       0,
       3,
       "127.0.0.1:"},
      {"silent at first on the first address: the next goes to the second, the one after round "
       "to the first",
       true,
       false,
       true,
       {false, false, true, true},
       3,
       0,
       "[::1]:"},
  };
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Where a camera is not, a socket that reads nothing holds its port, so
    // that nobody else answers there: not another test's camera, nor the
    // port's own socket for that address, which the kernel may give the
    // same number.
    std::unique_ptr<sim::VirtualCamera> first;
    std::unique_ptr<sim::VirtualCamera> second;
    system::FileDescriptor firstHeld;
    system::FileDescriptor secondHeld;
    const std::uint16_t service = pelmar::testing::TakeOnBoth(
        [&] {
          if (!c.onFirst) {
            firstHeld = pelmar::testing::HoldPort(SOCK_DGRAM, "::1", 0);
            return pelmar::testing::BoundPort(firstHeld);
          }
          first = std::make_unique<sim::VirtualCamera>(
              1,
              sim::Behaviour{c.firstIsSilentAt ? sim::ReplyStyle::Silent : sim::ReplyStyle::Normal},
              sim::Transport::UdpRaw, 0, "::1");
          return first->networkPort();
        },
        [&](std::uint16_t port) {
          if (!c.onSecond) {
            secondHeld = pelmar::testing::HoldPort(SOCK_DGRAM, "127.0.0.1", port);
            return;
          }
          second = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, sim::Transport::UdpRaw,
                                                        port, "127.0.0.1");
        });
    auto received = [](const std::unique_ptr<sim::VirtualCamera>& camera) {
      return camera ? camera->Received().size() : 0;
    };
    for (sim::VirtualCamera* camera : {first.get(), second.get()}) {
      if (camera) camera->SetInquiryValue({0x04, 0x00}, {0x02});
    }
    NetworkPort port(both);
    ControlObserver observer;
    port.SetObserver(&observer);
    port.Open({NetworkForm::RawUdp, "localhost.invalid", std::to_string(service)});
    for (std::size_t i = 0; i < c.answered.size(); ++i) {
      SCOPED_TRACE("exchange " + std::to_string(i + 1));
      const std::size_t sentBefore = received(first) + received(second);
      // An answer ends the exchange as soon as it comes, however late a
      // loaded machine lets the camera give it; only silence takes the
      // whole short wait that hands the next message on.
      const Bytes reply = pelmar::testing::ExchangeOnPort(
          port, powerInquiry,
          c.answered[i] ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(100));
      EXPECT_EQ(reply, c.answered[i] ? powerOn : Bytes{});
      const std::size_t sentAfter = received(first) + received(second);
      EXPECT_LE(sentAfter - sentBefore, 1u) << "never to two addresses";
      if (c.firstIsSilentAt && i == 0) {
        // Answering again only once the silent camera has taken the first
        // message in: it must not answer that one late.
        ASSERT_TRUE(first->WaitForReceived(1, std::chrono::seconds(10)));
        first->SetBehaviour({});
      }
    }
    EXPECT_EQ(received(first), c.firstGets);
    EXPECT_EQ(received(second), c.secondGets);
    EXPECT_TRUE(port.cameraAddress().starts_with(c.chosen)) << port.cameraAddress();
    EXPECT_EQ(
        std::count(observer.events.begin(), observer.events.end(), ControlEvent::CameraChosen), 1);
  }
}

// Find Camera's question, to a bare datagram camera behind a name of two
// addresses that listens only at the second: the unanswered inquiry at the
// first hands the next to the second, so one call still finds the camera,
// and a camera at the first is asked once.
TEST(NetworkPortOpen, AVersionInquiryAsksEachAddressUntilTheCameraAnswers) {
  struct Case {
    const char* listen;
    std::size_t inquiries;  // version inquiries the link sent
  };
  const Case cases[] = {{"127.0.0.1", 2}, {"::1", 1}};
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    // The other address holds the camera's port with a socket that reads
    // nothing: nobody answers there, not even the port's own socket for it,
    // were the kernel to give that the number.
    const std::string other = std::string(c.listen) == "::1" ? "127.0.0.1" : "::1";
    std::unique_ptr<sim::VirtualCamera> camera;
    system::FileDescriptor held;
    const std::uint16_t service = pelmar::testing::TakeOnBoth(
        [&] {
          camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, sim::Transport::UdpRaw,
                                                        0, c.listen);
          return camera->networkPort();
        },
        [&](std::uint16_t at) { held = pelmar::testing::HoldPort(SOCK_DGRAM, other, at); });
    pelmar::testing::LinkHarness harness;
    NetworkPort& port = harness.link.Attach(std::make_unique<NetworkPort>(both));
    port.Open({NetworkForm::RawUdp, "localhost.invalid", std::to_string(service)});
    const VersionResult result = harness.link.InquireVersion(1);
    EXPECT_TRUE(result.answered());
    EXPECT_EQ(camera->Received().size(), 1u) << "the camera was asked once";
    std::size_t sent = 0;
    for (std::size_t i = 0; i < harness.link.log().size(); ++i) {
      if (harness.link.log().at(i).direction == Direction::Sent) ++sent;
    }
    EXPECT_EQ(sent, c.inquiries);
    EXPECT_EQ(port.PeersToTry(), 1u) << "settled on the camera's address";
  }
}

// A stream the camera ended is connected again by the exchange after the one
// that met the end: first to the address it had, then to the name's others,
// as the name gave them at "Open": the resolver is not asked again.
TEST(NetworkPortOpen, AStreamTheCameraEndedConnectsAgainWhereItWasThenToTheNamesOthers) {
  const Bytes powerInquiry{0x81, 0x09, 0x04, 0x00, 0xFF};
  const Bytes powerOn{0x90, 0x50, 0x02, 0xFF};
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  // The port is held on both addresses for the whole test, by sockets that
  // refuse connections, and each camera listens on top of its address's:
  // once the ::1 camera is gone, nobody else may listen there, nor may the
  // port's own new connection be given that number and reach itself.
  system::FileDescriptor heldV6;
  system::FileDescriptor heldV4;
  const std::uint16_t number = pelmar::testing::TakeOnBoth(
      [&] {
        heldV6 = pelmar::testing::HoldPort(SOCK_STREAM, "::1", 0);
        return pelmar::testing::BoundPort(heldV6);
      },
      [&](std::uint16_t at) { heldV4 = pelmar::testing::HoldPort(SOCK_STREAM, "127.0.0.1", at); });
  auto v6 =
      std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, sim::Transport::Tcp, number, "::1");
  const std::string service = std::to_string(number);
  NetworkPort port(both);
  ControlObserver observer;
  port.SetObserver(&observer);
  port.Open({NetworkForm::RawTcp, "localhost.invalid", service});
  ASSERT_TRUE(port.cameraAddress().starts_with("[::1]:")) << port.cameraAddress();
  auto exchange = [&] {
    // Each exchange ends at an answer or at the end of the stream, however
    // late a loaded machine brings either.
    return pelmar::testing::ExchangeOnPort(port, powerInquiry, std::chrono::seconds(10));
  };
  v6->SetInquiryValue({0x04, 0x00}, {0x02});
  EXPECT_EQ(exchange(), powerOn);

  // The camera closes the connection on the next message: that exchange
  // says so, the one after connects again to ::1, where it still listens.
  v6->SetVanishing(1);
  EXPECT_EQ(ErrorOf(exchange), static_cast<std::uint32_t>(ECONNRESET));
  v6->SetVanishing(0);
  EXPECT_EQ(exchange(), powerOn);
  EXPECT_TRUE(port.cameraAddress().starts_with("[::1]:")) << port.cameraAddress();

  // Gone from ::1 and listening on 127.0.0.1 instead. A look at what has
  // arrived (as the link takes one for Network Changes before each purge),
  // after a purge that left no bytes of an exchange before the end, meets
  // the end first; the exchange still says so, at its purge, and only the
  // one after connects again: refused at the address it had, it goes to the
  // name's other one.
  port.PurgeInput();
  v6.reset();
  sim::VirtualCamera v4(1, {}, sim::Transport::Tcp, number, "127.0.0.1");
  v4.SetInquiryValue({0x04, 0x00}, {0x02});
  ASSERT_TRUE(port.WaitForInput(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << "the end has come";
  std::uint8_t buffer[128];
  EXPECT_EQ(ErrorOf([&] { port.Read(buffer, sizeof buffer); }),
            static_cast<std::uint32_t>(ECONNRESET));
  EXPECT_EQ(ErrorOf(exchange), static_cast<std::uint32_t>(ECONNRESET)) << "the end, told";
  observer.events.clear();
  observer.addresses.clear();
  EXPECT_EQ(exchange(), powerOn);
  EXPECT_EQ(port.cameraAddress(), "127.0.0.1:" + service);
  EXPECT_EQ(observer.events, std::vector<ControlEvent>{ControlEvent::Reconnected});
  EXPECT_EQ(observer.addresses, std::vector<std::string>{"127.0.0.1:" + service});
  EXPECT_EQ(both->asked, 1) << "one lookup, at Open";
}

}  // namespace
}  // namespace pelmar::link
