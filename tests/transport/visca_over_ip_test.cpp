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

#include "link/traffic_decoder.h"
#include "link/visca_link.h"
#include "protocol/visca_over_ip.h"
#include "sim/posix/virtual_camera.h"
#include "support/ip_datagram.h"
#include "support/link_harness.h"
#include "support/posix/loopback_port.h"
#include "support/serial_error_of.h"
#include "support/serial_exchange.h"
#include "system/posix/file_descriptor.h"
#include "transport/network/network_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using pelmar::testing::ErrorOf;
using Bytes = std::vector<std::uint8_t>;

Bytes Cat(const IpHeader& header, const Bytes& payload) {
  return pelmar::testing::Datagram(header, payload);
}

// `unit` over and over, `size` bytes in all.
Bytes Repeated(const Bytes& unit, std::size_t size) {
  Bytes bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(unit[i % unit.size()]);
  return bytes;
}

// A loopback datagram socket standing in for the camera.
class BareCamera {
 public:
  BareCamera() : socket_(Bound()), other_(Bound()) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&self), &length);
    port_ = ntohs(self.sin_port);
  }

  NetworkAddress Address(NetworkForm form) const {
    return {form, "127.0.0.1", std::to_string(port_)};
  }

  // The next datagram, and who sent it; empty when none comes within a second.
  Bytes Receive() {
    pollfd entry{socket_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 1000) != 1) return {};
    Bytes datagram(2048);
    socklen_t length = sizeof client_;
    const ssize_t n = ::recvfrom(socket_.get(), datagram.data(), datagram.size(), 0,
                                 reinterpret_cast<sockaddr*>(&client_), &length);
    datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return datagram;
  }

  // To the latest client, from the camera's socket or from another one.
  void Send(const Bytes& datagram, bool fromElsewhere = false) {
    const int fd = fromElsewhere ? other_.get() : socket_.get();
    ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&client_), sizeof client_),
              static_cast<ssize_t>(datagram.size()));
  }

 private:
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
  std::thread refuse([&] {
    camera.Receive();
    camera.Send(Cat({kControlReplyType, 2, 0}, {0x0F, 0x01}));
  });
  const std::uint32_t error =
      ErrorOf([&] { port.Open(camera.Address(NetworkForm::EncapsulatedUdp)); });
  refuse.join();
  EXPECT_EQ(error, static_cast<std::uint32_t>(EPROTO));
  EXPECT_FALSE(port.IsOpen()) << "half an Open is no open port";
  EXPECT_EQ(ErrorOf([&] { port.Write(kPowerOn.data(), kPowerOn.size()); }),
            static_cast<std::uint32_t>(EBADF));
  EXPECT_EQ(observer.events,
            (std::vector<ControlEvent>{ControlEvent::ResetSent, ControlEvent::ResetRefused}));
}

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
      EXPECT_EQ(e.source, ErrorSource::Resolver);
      EXPECT_EQ(e.errorCode, static_cast<std::uint32_t>(EAI_AGAIN));
    }
    // Well before the lookup itself would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST(NetworkPortOpen, AHostNameWithAControlCharacterIsRefusedBeforeAnyLookup) {
  struct CountingResolver : NameResolver {
    NameLookup Resolve(const std::string&, std::uint16_t, bool) override {
      ++asked;
      return {};
    }
    std::atomic<int> asked = 0;
  };
  const auto resolver = std::make_shared<CountingResolver>();
  NetworkPort port(resolver);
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
      askedOn = std::this_thread::get_id();
      NameLookup lookup;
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
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"::1", false}, Case{"camera", true},
                        Case{"999.0.0.1", true}, Case{"10.0.0", true}}) {
    SCOPED_TRACE(c.host);
    const auto resolver = std::make_shared<ThreadResolver>();
    NetworkPort port(resolver);
    port.Open({NetworkForm::RawUdp, c.host, std::string("9")});
    EXPECT_EQ(resolver->askedOn != std::this_thread::get_id(), c.apart);
  }
}

// A name that gives ::1 and 127.0.0.1, as "localhost" does, reaches a camera
// that listens on either one; the other is let go. The bare form asks the
// addresses in turn the version inquiry at "Open", and the first message goes
// to the one that answered.
TEST(NetworkPortOpen, EveryAddressANameGivesIsTriedAndTheAnsweringOneKept) {
  const Bytes versionInquiry{0x81, 0x09, 0x00, 0x02, 0xFF};
  struct Case {
    sim::Transport transport;
    NetworkForm form;
    const char* listen;
    bool askedAtOpen;  // the camera got the version inquiry first
  };
  const Case cases[] = {
      {sim::Transport::Udp, NetworkForm::EncapsulatedUdp, "127.0.0.1", false},
      {sim::Transport::Udp, NetworkForm::EncapsulatedUdp, "::1", false},
      {sim::Transport::UdpRaw, NetworkForm::RawUdp, "127.0.0.1", true},
      {sim::Transport::UdpRaw, NetworkForm::RawUdp, "::1", true},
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
    const std::vector<Bytes> gets =
        c.askedAtOpen ? std::vector<Bytes>{versionInquiry, kPowerOn} : std::vector<Bytes>{kPowerOn};
    EXPECT_EQ(camera->Received(), gets) << "the camera got it once";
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
// does, where no camera answered the version inquiry at "Open" (each address
// was asked it once): each message goes to one address only, the first that
// answers is kept, and one that stays silent through an exchange's wait
// hands the next message to the next address, round again to the first after
// the last. Both addresses are held all along, by a camera that answers from
// a given exchange on, or never: nobody else answers there, not another
// test's camera, nor the port's own socket for that address, which the
// kernel may give the same number.
TEST(NetworkPortOpen, TheBareFormSendsEachMessageToOneAddressUntilOneAnswers) {
  const Bytes powerInquiry{0x81, 0x09, 0x04, 0x00, 0xFF};
  const Bytes powerOn{0x90, 0x50, 0x02, 0xFF};
  constexpr std::size_t kNever = 0;
  struct Case {
    const char* what;
    std::size_t firstAnswersFrom;   // the exchange (from 1) the ::1 camera answers from
    std::size_t secondAnswersFrom;  // and the 127.0.0.1 camera, on the same port
    std::vector<bool> answered;     // each of four exchanges
    std::vector<int> to;            // the camera each one's message reaches: 1 ::1, 2 127.0.0.1
    std::size_t firstGets;          // messages the ::1 camera received, the inquiry included
    std::size_t secondGets;         // and the 127.0.0.1 camera
    const char* chosen;             // where the port settles
  };
  const Case cases[] = {
      {"a camera on both addresses gets each message once, on the first",
       1,
       1,
       {true, true, true, true},
       {1, 1, 1, 1},
       5,
       1,
       "[::1]:"},
      {"a camera on the first address only",
       1,
       kNever,
       {true, true, true, true},
       {1, 1, 1, 1},
       5,
       1,
       "[::1]:"},
      {"a camera on the second address only: the first message is lost at the first",
       kNever,
       1,
       {false, true, true, true},
       {1, 2, 2, 2},
       2,
       4,
       "127.0.0.1:"},
      {"silent at first on the first address: the next goes to the second, the one after round "
       "to the first",
       2,
       kNever,
       {false, false, true, true},
       {1, 2, 1, 1},
       4,
       2,
       "[::1]:"},
  };
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  const sim::Behaviour silent{sim::ReplyStyle::Silent};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kernel gave the number free on ::1 only; 127.0.0.1 may hold it.
    std::unique_ptr<sim::VirtualCamera> first;
    std::unique_ptr<sim::VirtualCamera> second;
    const std::uint16_t service = pelmar::testing::TakeOnBoth(
        [&] {
          first = std::make_unique<sim::VirtualCamera>(1, silent, sim::Transport::UdpRaw, 0, "::1");
          return first->networkPort();
        },
        [&](std::uint16_t at) {
          second = std::make_unique<sim::VirtualCamera>(1, silent, sim::Transport::UdpRaw, at,
                                                        "127.0.0.1");
        });
    first->SetInquiryValue({0x04, 0x00}, {0x02});
    second->SetInquiryValue({0x04, 0x00}, {0x02});
    NetworkPort port(both);
    ControlObserver observer;
    port.SetObserver(&observer);
    port.Open({NetworkForm::RawUdp, "localhost.invalid", std::to_string(service)});
    ASSERT_EQ(port.cameraAddress(), "") << "none answered at Open";
    std::size_t firstHas = 1;  // the version inquiry at Open
    std::size_t secondHas = 1;
    for (std::size_t i = 0; i < c.answered.size(); ++i) {
      SCOPED_TRACE("exchange " + std::to_string(i + 1));
      // Each camera has taken in all it was sent, however late a loaded
      // machine let it read: one made to answer now answers no earlier
      // message late, and the counts before this exchange are whole.
      ASSERT_TRUE(first->WaitForReceived(firstHas, std::chrono::seconds(10)));
      ASSERT_TRUE(second->WaitForReceived(secondHas, std::chrono::seconds(10)));
      if (c.firstAnswersFrom == i + 1) first->SetBehaviour({});
      if (c.secondAnswersFrom == i + 1) second->SetBehaviour({});
      const std::size_t sentBefore = first->Received().size() + second->Received().size();
      // An answer ends the exchange as soon as it comes; only silence takes
      // the whole short wait that hands the next message on.
      const Bytes reply = pelmar::testing::ExchangeOnPort(
          port, powerInquiry,
          c.answered[i] ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(100));
      EXPECT_EQ(reply, c.answered[i] ? powerOn : Bytes{});
      const std::size_t sentAfter = first->Received().size() + second->Received().size();
      EXPECT_LE(sentAfter - sentBefore, 1u) << "never to two addresses";
      ++(c.to[i] == 1 ? firstHas : secondHas);
    }
    ASSERT_TRUE(first->WaitForReceived(c.firstGets, std::chrono::seconds(10)));
    ASSERT_TRUE(second->WaitForReceived(c.secondGets, std::chrono::seconds(10)));
    EXPECT_EQ(first->Received().size(), c.firstGets);
    EXPECT_EQ(second->Received().size(), c.secondGets);
    EXPECT_TRUE(port.cameraAddress().starts_with(c.chosen)) << port.cameraAddress();
    EXPECT_EQ(
        std::count(observer.events.begin(), observer.events.end(), ControlEvent::CameraChosen), 1);
  }
}

// The bare form behind a name of two addresses, as "localhost" gives ::1 and
// 127.0.0.1: the operator's first press reaches the camera wherever it
// listens, and is answered. "Open" asked each address in turn which camera
// is there (the version inquiry, which changes nothing) and kept the first
// that answered; a camera on both addresses is asked once and gets the press
// once. An address where no camera answers is held by a silent one, which
// records what reached it. The trace shows each question and the answer.
TEST(NetworkPortOpen, TheBareFormFindsTheCameraAtOpenSoTheFirstPressReachesIt) {
  const Bytes versionInquiry{0x81, 0x09, 0x00, 0x02, 0xFF};
  const Bytes press{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  struct Case {
    const char* what;
    bool atFirst;   // a camera answers at ::1
    bool atSecond;  // and one at 127.0.0.1, on the same port
    std::vector<Bytes> firstGets;
    std::vector<Bytes> secondGets;
    std::vector<std::string> asked;  // the hosts asked at "Open", in turn
    std::string chosen;
  };
  const Case cases[] = {
      {"at 127.0.0.1 only",
       false,
       true,
       {versionInquiry},
       {versionInquiry, press},
       {"[::1]", "127.0.0.1"},
       "127.0.0.1"},
      {"at ::1 only", true, false, {versionInquiry, press}, {}, {"[::1]"}, "[::1]"},
      {"at both", true, true, {versionInquiry, press}, {}, {"[::1]"}, "[::1]"},
  };
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto style = [](bool answers) {
      return sim::Behaviour{answers ? sim::ReplyStyle::Normal : sim::ReplyStyle::Silent};
    };
    // The kernel gave the number free on ::1 only; 127.0.0.1 may hold it.
    std::unique_ptr<sim::VirtualCamera> first;
    std::unique_ptr<sim::VirtualCamera> second;
    const std::uint16_t number = pelmar::testing::TakeOnBoth(
        [&] {
          first = std::make_unique<sim::VirtualCamera>(1, style(c.atFirst), sim::Transport::UdpRaw,
                                                       0, "::1");
          return first->networkPort();
        },
        [&](std::uint16_t at) {
          second = std::make_unique<sim::VirtualCamera>(1, style(c.atSecond),
                                                        sim::Transport::UdpRaw, at, "127.0.0.1");
        });
    pelmar::testing::LinkHarness harness;
    harness.settings.cameraAddress = 1;
    harness.settings.replySupport = 1;
    // The press is answered: its exchange ends at the completion, however
    // late a loaded machine brings it, not at a fixed wait that could miss it.
    harness.settings.fastReplies = true;
    harness.link.SetReplyWaitForTesting(std::chrono::seconds(10));
    harness.table.slots[model::kFirstButtonSlot] = {
        .numCmdBytes = 3, .cmdBytes = {0x01, 0x04, 0x00}, .numValues = 1, .values = {0x02}};
    NetworkPort& port = harness.link.Attach(std::make_unique<NetworkPort>(both));
    const std::string service = std::to_string(number);
    port.Open({NetworkForm::RawUdp, "localhost.invalid", service});
    const std::string chosen = c.chosen + ":" + service;
    EXPECT_EQ(port.cameraAddress(), chosen);
    std::vector<std::string> said;
    for (std::size_t i = 0; i < harness.link.log().size(); ++i) {
      said.push_back(DecodeRecord(harness.link.log().at(i)).front().words);
    }
    std::vector<std::string> expected;
    for (const std::string& host : c.asked) {
      expected.push_back("version inquiry to " + host + ":" + service + ", to find the camera");
    }
    expected.push_back("reply from " + chosen + ": the camera is there");
    expected.push_back("camera at " + chosen + ", the first of the name's 2 addresses to answer");
    EXPECT_EQ(said, expected);

    harness.link.SendCommand(model::kFirstButtonSlot);
    EXPECT_TRUE(harness.messages.messages.empty()) << harness.messages.messages.front();
    EXPECT_EQ(harness.LastReplyBytes(), (Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
    // A silent camera takes in what it was sent in its own time.
    EXPECT_TRUE(first->WaitForReceived(c.firstGets.size(), std::chrono::seconds(10)));
    EXPECT_TRUE(second->WaitForReceived(c.secondGets.size(), std::chrono::seconds(10)));
    EXPECT_EQ(first->Received(), c.firstGets);
    EXPECT_EQ(second->Received(), c.secondGets);
  }
}

// Find Camera's question, to a bare datagram camera behind a name of two
// addresses. Found at "Open", the camera is asked once. Silent then (still
// starting) and listening only at the second address, the unanswered
// inquiry at the first hands the next to the second, so one call still finds
// the camera; a camera at the first is asked once.
TEST(NetworkPortOpen, AVersionInquiryAsksEachAddressUntilTheCameraAnswers) {
  struct Case {
    const char* listen;
    bool silentAtOpen;
    std::size_t inquiries;  // version inquiries the link sent
  };
  const Case cases[] = {{"127.0.0.1", false, 1}, {"127.0.0.1", true, 2}, {"::1", true, 1}};
  const auto both = std::make_shared<FixedResolver>(std::vector<std::string>{"::1", "127.0.0.1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + (c.silentAtOpen ? ", silent at Open" : ""));
    // The other address holds the camera's port with a socket that reads
    // nothing: nobody answers there, not even the port's own socket for it,
    // were the kernel to give that the number.
    const std::string other = std::string(c.listen) == "::1" ? "127.0.0.1" : "::1";
    std::unique_ptr<sim::VirtualCamera> camera;
    system::FileDescriptor held;
    const std::uint16_t service = pelmar::testing::TakeOnBoth(
        [&] {
          camera = std::make_unique<sim::VirtualCamera>(
              1, sim::Behaviour{c.silentAtOpen ? sim::ReplyStyle::Silent : sim::ReplyStyle::Normal},
              sim::Transport::UdpRaw, 0, c.listen);
          return camera->networkPort();
        },
        [&](std::uint16_t at) { held = pelmar::testing::HoldPort(SOCK_DGRAM, other, at); });
    pelmar::testing::LinkHarness harness;
    NetworkPort& port = harness.link.Attach(std::make_unique<NetworkPort>(both));
    port.Open({NetworkForm::RawUdp, "localhost.invalid", std::to_string(service)});
    // Answering only once the camera has taken in the inquiry of "Open": it
    // must not answer that one late.
    ASSERT_TRUE(camera->WaitForReceived(1, std::chrono::seconds(10)));
    camera->SetBehaviour({});
    // Where each inquiry is answered, the search ends at the answer, however
    // late a loaded machine brings it. Where the first goes to the held
    // address it is left unanswered for the whole wait, and the one wait of
    // the call is the link's own.
    const VersionResult result = c.inquiries == 1
                                     ? harness.link.InquireVersion(1, std::chrono::seconds(10))
                                     : harness.link.InquireVersion(1);
    EXPECT_TRUE(result.answered());
    EXPECT_EQ(camera->Received().size(), 2u) << "asked once at Open, and once by the search";
    std::size_t sent = 0;
    for (std::size_t i = 0; i < harness.link.log().size(); ++i) {
      const ExchangeRecord& record = harness.link.log().at(i);
      if (record.direction == Direction::Sent && record.kind == MessageKind::VersionInquiry) ++sent;
    }
    EXPECT_EQ(sent, c.inquiries);
    EXPECT_EQ(port.PeersToTry(), 1u) << "settled on the camera's address";
  }
}

// A stream the camera ended is connected again by the exchange after the one
// that met the end, or by the one that finds the end before it writes: first
// to the address it had, then to the name's others, as the name gave them at
// "Open": the resolver is not asked again.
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
  // the end; the exchange after it has sent nothing when it finds the end, so
  // it connects again and goes on: refused at the address it had, it goes to
  // the name's other one.
  port.PurgeInput();
  v6.reset();
  sim::VirtualCamera v4(1, {}, sim::Transport::Tcp, number, "127.0.0.1");
  v4.SetInquiryValue({0x04, 0x00}, {0x02});
  ASSERT_TRUE(port.WaitForInput(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << "the end has come";
  std::uint8_t buffer[128];
  EXPECT_EQ(ErrorOf([&] { port.Read(buffer, sizeof buffer); }),
            static_cast<std::uint32_t>(ECONNRESET));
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
