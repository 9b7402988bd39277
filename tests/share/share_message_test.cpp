// What a shared camera takes from a controller and what it answers, on
// bytes alone: the datagram forms, the stream's split at FF, the bounded
// turns and the routing of late completions by socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "share/share_answer.h"
#include "share/share_message.h"
#include "share/share_settings.h"
#include "share/share_turns.h"
#include "support/ip_datagram.h"

namespace {

using pelmar::share::Inbound;
using pelmar::share::ShareDrop;
using Bytes = std::vector<std::uint8_t>;

// Kind and drop are compared for every row, but sequence only for rows that are kept, so the 0 in
// the dropped rows is filler and is not tested.
struct DatagramCase {
  const char* name;
  Bytes datagram;
  Inbound::Kind kind;
  ShareDrop drop;
  std::uint32_t sequence;  // of what is kept
};

using pelmar::testing::Encapsulated;

// The fourth argument to Encapsulated puts the stated length off by that much: six bytes with 1
// claim seven, with -1 five. Some rows break two rules at once and so fix the order of judging:
// seventeen bytes of 0x81 have no FF either, yet must come out as Oversized, not NoTerminator. The
// row with two messages does end in FF; it is the earlier FF, at its sixth byte, that makes it
// NoTerminator.
const DatagramCase kEncapsulatedCases[] = {
    {"command", Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 7),
     Inbound::Kind::Message, ShareDrop::None, 7},
    {"inquiry", Encapsulated(0x0110, {0x81, 0x09, 0x04, 0x47, 0xFF}, 0xFFFFFFFF),
     Inbound::Kind::Message, ShareDrop::None, 0xFFFFFFFF},
    {"chained camera's address passes",
     Encapsulated(0x0100, {0x83, 0x01, 0x04, 0x00, 0x02, 0xFF}, 1), Inbound::Kind::Message,
     ShareDrop::None, 1},
    {"sixteen bytes",
     Encapsulated(0x0100, Bytes{0x81, 0x01, 0x04, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 2),
     Inbound::Kind::Message, ShareDrop::None, 2},
    {"sequence reset", Encapsulated(0x0200, {0x01}, 9), Inbound::Kind::Reset, ShareDrop::None, 9},
    {"short header", Bytes{0x01, 0x00, 0x00, 0x03, 0x00}, Inbound::Kind::Dropped,
     ShareDrop::ShortHeader, 0},
    {"empty datagram", Bytes{}, Inbound::Kind::Dropped, ShareDrop::ShortHeader, 0},
    {"length says more than came", Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 3, 1),
     Inbound::Kind::Dropped, ShareDrop::LengthMismatch, 0},
    {"length says less than came",
     Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 3, -1), Inbound::Kind::Dropped,
     ShareDrop::LengthMismatch, 0},
    {"seventeen bytes", Encapsulated(0x0100, Bytes(17, 0x81), 4), Inbound::Kind::Dropped,
     ShareDrop::Oversized, 0},
    {"header alone", Encapsulated(0x0100, {}, 4), Inbound::Kind::Dropped, ShareDrop::Empty, 0},
    {"no FF", Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02}, 5), Inbound::Kind::Dropped,
     ShareDrop::NoTerminator, 0},
    {"two messages in one",
     Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF, 0x81, 0x01, 0x04, 0x07, 0x03, 0xFF},
                  5),
     Inbound::Kind::Dropped, ShareDrop::NoTerminator, 0},
    {"wrong header byte", Encapsulated(0x0100, {0x90, 0x41, 0xFF}, 6), Inbound::Kind::Dropped,
     ShareDrop::WrongHeaderByte, 0},
    {"a reply's payload type", Encapsulated(0x0111, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 6),
     Inbound::Kind::Dropped, ShareDrop::UnknownPayloadType, 0},
    {"unknown payload type", Encapsulated(0x0300, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 6),
     Inbound::Kind::Dropped, ShareDrop::UnknownPayloadType, 0},
    {"control command other than reset", Encapsulated(0x0200, {0x0F, 0x01}, 6),
     Inbound::Kind::Dropped, ShareDrop::UnknownControl, 0},
};

TEST(ShareMessage, EncapsulatedDatagramsAreJudgedByTheirHeaderAndMessage) {
  for (const DatagramCase& c : kEncapsulatedCases) {
    SCOPED_TRACE(c.name);
    // The second argument is the size the datagram had on arrival, given apart from the bytes at
    // hand. Here the two agree; the next test makes them differ.
    const Inbound in = pelmar::share::ReadEncapsulated(c.datagram, c.datagram.size());
    EXPECT_EQ(in.kind, c.kind);
    EXPECT_EQ(in.drop, c.drop);
    if (in.kind == Inbound::Kind::Dropped) continue;
    EXPECT_EQ(in.sequence, c.sequence);
    // A reset has its sequence number checked above but carries no message to compare. For a
    // message the eight header bytes must be gone: the inquiry row is 13 bytes long and leaves the
    // five from 0x81 to 0xFF.
    if (in.kind == Inbound::Kind::Message) {
      EXPECT_EQ(Bytes(in.bytes().begin(), in.bytes().end()),
                Bytes(c.datagram.begin() + 8, c.datagram.end()));
    }
  }
}

// The largest datagram kept is 24 bytes, 8 of header and 16 of message, so a buffer of 25 is just
// enough to show that one is too long. The header states 20 bytes of message while only 17 are at
// hand, and there is no FF, yet the answer must be Oversized rather than LengthMismatch or
// NoTerminator.
TEST(ShareMessage, ADatagramCutToTheBufferIsOversized) {
  const Bytes d = Encapsulated(0x0100, Bytes(20, 0x01), 1);
  // Only the first 25 bytes fit; the size says 28.
  const Inbound in = pelmar::share::ReadEncapsulated(std::span(d.data(), 25), d.size());
  EXPECT_EQ(in.drop, ShareDrop::Oversized);
}

// There is no kind here, unlike in DatagramCase: a raw datagram is either a message or dropped, so
// the test derives the kind from drop.
struct RawCase {
  const char* name;
  Bytes datagram;
  ShareDrop drop;
};

// The encapsulated row ends in FF and is short enough, so only its first byte, 0x01 from the
// payload type 0x0100, gives it away. A header followed at once by FF counts as NoTerminator
// although the FF is there, because nothing stands between them. Seventeen times FF also starts
// with a wrong header byte, but the size is judged first.
const RawCase kRawCases[] = {
    {"command", {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, ShareDrop::None},
    {"inquiry", {0x82, 0x09, 0x04, 0x47, 0xFF}, ShareDrop::None},
    {"encapsulated sent raw", Encapsulated(0x0100, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 1),
     ShareDrop::WrongHeaderByte},
    {"empty", {}, ShareDrop::Empty},
    {"no FF", {0x81, 0x01, 0x04}, ShareDrop::NoTerminator},
    {"header and FF alone", {0x81, 0xFF}, ShareDrop::NoTerminator},
    {"seventeen bytes", Bytes(17, 0xFF), ShareDrop::Oversized},
};

TEST(ShareMessage, RawDatagramsCarryOneWholeMessage) {
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(c.name);
    const Inbound in = pelmar::share::ReadRawDatagram(c.datagram, c.datagram.size());
    EXPECT_EQ(in.drop, c.drop);
    EXPECT_EQ(in.kind, c.drop == ShareDrop::None ? Inbound::Kind::Message : Inbound::Kind::Dropped);
  }
}

TEST(ShareMessage, AStreamSplitsAtEachFfWhateverItsReads) {
  pelmar::share::StreamSplitter splitter;
  std::vector<Bytes> messages;
  std::vector<ShareDrop> drops;
  // Drops reach the taker through the same call as messages, so it has to look at the kind before
  // it uses the bytes. This taker returns nothing and the splitter never waits for it; the one in
  // the next test returns a bool to say whether it had room.
  auto take = [&](const Inbound& in) {
    if (in.kind == Inbound::Kind::Message) {
      messages.emplace_back(in.bytes().begin(), in.bytes().end());
    } else {
      drops.push_back(in.drop);
    }
  };
  const Bytes first{0x81, 0x01, 0x04, 0x07};
  // The first two bytes finish the message begun in the read before, the next five are a whole
  // inquiry, and the last 0x81 stays behind in the splitter as the start of something unfinished.
  const Bytes second{0x02, 0xFF, 0x81, 0x09, 0x04, 0x47, 0xFF, 0x81};
  splitter.Feed(first, take);
  EXPECT_TRUE(messages.empty());
  splitter.Feed(second, take);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (Bytes{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}));
  EXPECT_EQ(messages[1], (Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}));
  // Twenty bytes without FF, then FF: one drop, and the next message whole.
  splitter.Feed(Bytes(20, 0x00), take);
  // With the 0x81 left over from the read before, 21 bytes have gathered by now, well past the
  // sixteen allowed. The leading FF here ends that run and belongs to it; if it were taken as the
  // start of the next message, the command after it would be lost too.
  splitter.Feed(Bytes{0xFF, 0x81, 0x01, 0x04, 0x07, 0x03, 0xFF}, take);
  EXPECT_EQ(drops, std::vector<ShareDrop>{ShareDrop::Oversized});
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], (Bytes{0x81, 0x01, 0x04, 0x07, 0x03, 0xFF}));
}

// A message the taker has no room for is kept, and nothing after it is
// looked at, until the next Feed gives it first: a stream's messages wait
// in order rather than being refused.
TEST(ShareMessage, AStreamMessageWithNoRoomWaitsAndSoDoesWhatFollowsIt) {
  pelmar::share::StreamSplitter splitter;
  std::vector<Bytes> messages;
  bool room = false;
  // The variable room is captured by reference, so setting it later changes what this same taker
  // answers. False means that the message was not taken and must be offered again.
  auto take = [&](const Inbound& in) {
    if (!room) return false;
    messages.emplace_back(in.bytes().begin(), in.bytes().end());
    return true;
  };
  const Bytes stop{0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x03, 0x03, 0xFF};
  const Bytes zoom{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
  Bytes both = stop;
  both.insert(both.end(), zoom.begin(), zoom.end());
  both.push_back(0x81);  // the start of a third
  // Feed returns how many bytes it used up. Of the 16 given it uses the nine of the stop command,
  // even though the taker refused it, because the splitter now holds that message itself. The
  // caller must keep the other seven and feed them again, and must not repeat the nine.
  EXPECT_EQ(splitter.Feed(both, take), stop.size());
  EXPECT_TRUE(splitter.holds());
  // Still no room: nothing is taken, not even the bytes after it.
  EXPECT_EQ(splitter.Feed(std::span(both).subspan(stop.size()), take), 0u);
  room = true;
  // The held stop command goes out first and counts for nothing here, as its bytes were counted
  // before. The seven are the six of the zoom command and the lone 0x81, which is used up into the
  // unfinished part.
  EXPECT_EQ(splitter.Feed(std::span(both).subspan(stop.size()), take), zoom.size() + 1);
  EXPECT_FALSE(splitter.holds());
  EXPECT_EQ(messages, (std::vector<Bytes>{stop, zoom}));
  EXPECT_EQ(Bytes(splitter.unfinished().begin(), splitter.unfinished().end()), Bytes{0x81});
}

TEST(ShareAnswer, RepliesGoUnderTheControllersSequenceNumber) {
  const Bytes ack{0x90, 0x41, 0xFF};
  // Four different bytes in the sequence number show that it is written with the highest first.
  // Before it stand the payload type 0x0111 and the length of the reply alone, 0x0003, without the
  // header.
  const pelmar::share::Answer a = pelmar::share::EncapsulatedReply(ack, 0x01020304);
  EXPECT_EQ(Bytes(a.data().begin(), a.data().end()),
            (Bytes{0x01, 0x11, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 0x90, 0x41, 0xFF}));
  const pelmar::share::Answer reset = pelmar::share::ResetReply(0);
  EXPECT_EQ(Bytes(reset.data().begin(), reset.data().end()),
            (Bytes{0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
  const pelmar::share::Answer bare = pelmar::share::BareReply(ack);
  EXPECT_EQ(Bytes(bare.data().begin(), bare.data().end()), ack);
}

// The first byte of a reply is the camera's address plus 8 in the upper half: address 1 gives 0x90
// and address 7 gives 0xF0. These are the two ends of the address range.
TEST(ShareAnswer, CommandBufferFullNamesTheCameraAsked) {
  EXPECT_EQ(pelmar::share::BufferFullReply(0x81),
            (pelmar::share::BufferFullBytes{0x90, 0x60, 0x03, 0xFF}));
  EXPECT_EQ(pelmar::share::BufferFullReply(0x87),
            (pelmar::share::BufferFullBytes{0xF0, 0x60, 0x03, 0xFF}));
}

// The length is set apart from the message and has to match the six bytes given. The queue test
// tells turns apart by controller and sequence alone.
pelmar::share::Turn TurnOf(pelmar::share::ControllerId controller, std::uint32_t sequence) {
  pelmar::share::Turn turn;
  turn.controller = controller;
  turn.sequence = sequence;
  turn.message = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
  turn.length = 6;
  return turn;
}

TEST(ShareTurns, TheQueueIsBoundedPerControllerAndInAllAndKeepsArrivalOrder) {
  pelmar::share::TurnQueue queue;
  for (std::uint32_t n = 0; n < pelmar::share::kQueuePerController; ++n) {
    EXPECT_TRUE(queue.Offer(TurnOf(0, n)));
  }
  EXPECT_FALSE(queue.Offer(TurnOf(0, 99)));
  // Others still have room, up to the whole queue's bound.
  std::size_t offered = pelmar::share::kQueuePerController;
  // Each further controller offers a single turn, so none of them reaches its own bound before the
  // whole queue is full. The sequence is 100 plus the controller's number, which lets the turn
  // taken at the end be recognised.
  for (pelmar::share::ControllerId c = 1; offered < pelmar::share::kQueueTotal; ++c) {
    EXPECT_TRUE(queue.Offer(TurnOf(c, 100 + c)));
    ++offered;
  }
  EXPECT_FALSE(queue.Offer(TurnOf(7, 200)));
  EXPECT_EQ(queue.size(), pelmar::share::kQueueTotal);
  // Forgetting a controller removes all its waiting turns, here the oldest in the queue. The next
  // one taken is then the earliest of the others, controller 1 under 101.
  queue.Forget(0);
  EXPECT_EQ(queue.waiting(0), 0u);
  const std::optional<pelmar::share::Turn> first = queue.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->controller, 1);
  EXPECT_EQ(first->sequence, 101u);
}

TEST(ShareTurns, ACompletionGoesToTheControllerWhoseAcknowledgeNamedItsSocket) {
  pelmar::share::SocketRoutes routes;
  // A route is found by the reply's first byte and the socket together, so socket 1 of 0x90 and
  // socket 1 of 0xA0 stand side by side without one replacing the other.
  routes.Acknowledged(0x90, 1, {2, 40});
  routes.Acknowledged(0x90, 2, {3, 41});
  routes.Acknowledged(0xA0, 1, {4, 42});  // camera 2 of a chain
  // The lower half of the second byte names the socket: 0x52 is socket 2, which belongs to
  // controller 3 under 41, although socket 1 was acknowledged earlier and is still open.
  EXPECT_EQ(routes.Complete(Bytes{0x90, 0x52, 0xFF}), (pelmar::share::RouteOwner{3, 41}));
  EXPECT_EQ(routes.Complete(Bytes{0xA0, 0x51, 0xFF}), (pelmar::share::RouteOwner{4, 42}));
  // An error ends a socket's command as a completion does.
  EXPECT_EQ(routes.Complete(Bytes{0x90, 0x61, 0x04, 0xFF}), (pelmar::share::RouteOwner{2, 40}));
  // Once ended, a socket is nobody's; socket 0 never is anybody's.
  EXPECT_FALSE(routes.Complete(Bytes{0x90, 0x51, 0xFF}));
  EXPECT_FALSE(routes.Complete(Bytes{0x90, 0x50, 0xFF}));
  // Socket 1 was ended above and can be given out again. Forgetting its new owner clears the
  // route, so a completion that comes after the controller has left is delivered to nobody.
  routes.Acknowledged(0x90, 1, {5, 43});
  routes.Forget(5);
  EXPECT_FALSE(routes.Complete(Bytes{0x90, 0x51, 0xFF}));
}

struct OptionCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> options;
  // A row fails this if even one of its options is refused. The field after it is then not looked
  // at, since settings taken only in part are not checked.
  bool accepted;    // every option taken
  bool consistent;  // and CheckShareSettings agrees
};

// Refusal happens at two stages. A value that is wrong by itself, such as port 65536 or a prefix
// of 33 bits, is refused when taken; values that clash only with each other, such as one port for
// both datagram forms, are all taken and then fail CheckShareSettings. That is why the order in
// which options are given need not matter to the clash.
const OptionCase kOptionCases[] = {
    {"defaults", {}, true, true},
    {"ports",
     {{"--share-udp", "1"}, {"--share-udp-raw", "1259"}, {"--share-tcp", "0"}},
     true,
     true},
    {"port too large", {{"--share-udp", "65536"}}, false, false},
    {"port not a number", {{"--share-tcp", "52381x"}}, false, false},
    {"same port for both datagram forms",
     {{"--share-udp", "5000"}, {"--share-udp-raw", "5000"}},
     true,
     false},
    {"IPv6 loopback", {{"--share-listen", "::1"}}, true, true},
    {"a name is refused", {{"--share-listen", "localhost"}}, false, false},
    {"beyond the loopback without allow", {{"--share-listen", "0.0.0.0"}}, true, false},
    {"beyond the loopback with allow",
     {{"--share-listen", "0.0.0.0"}, {"--share-allow", "192.168.1.0/24"}},
     true,
     true},
    {"allow on the loopback", {{"--share-allow", "192.168.1.7"}}, true, false},
    {"prefix too long", {{"--share-allow", "10.0.0.0/33"}}, false, false},
    {"IPv6 prefix", {{"--share-listen", "::"}, {"--share-allow", "fd00::/8"}}, true, true},
    {"bad IPv6", {{"--share-listen", "1::2::3"}}, false, false},
};

TEST(ShareSettings, OptionsAreTakenOrRefusedWithAReason) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.name);
    pelmar::share::ShareSettings settings;
    std::string error;
    bool accepted = true;
    for (const auto& [option, value] : c.options) {
      if (!pelmar::share::TakeShareOption(option, value, settings, error)) accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted);
    // The error text must be empty exactly when every option was taken. It is never cleared
    // between options here, so a later option that is accepted must not wipe out an earlier
    // refusal.
    EXPECT_EQ(accepted, error.empty()) << error;
    if (accepted) {
      EXPECT_EQ(pelmar::share::CheckShareSettings(settings).empty(), c.consistent);
    }
  }
}

TEST(ShareSettings, BeyondTheLoopbackOnlyAllowedControllersAreServed) {
  pelmar::share::ShareSettings settings;
  std::string error;
  ASSERT_TRUE(pelmar::share::TakeShareOption("--share-listen", "0.0.0.0", settings, error));
  ASSERT_TRUE(pelmar::share::TakeShareOption("--share-allow", "192.168.1.0/24", settings, error));
  // The parsed address is dereferenced unchecked, so the text must be a valid IP address.
  auto allowed = [&](const char* text) {
    return pelmar::share::IsAllowed(settings, *pelmar::share::ParseIpAddress(text));
  };
  EXPECT_TRUE(allowed("127.0.0.1"));
  EXPECT_TRUE(allowed("::1"));
  EXPECT_TRUE(allowed("192.168.1.200"));
  // An IPv4 controller of a socket that listens on both families.
  const pelmar::transport::SocketAddress mapped{
      true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 9}, 40000, 0};
  EXPECT_TRUE(pelmar::share::IsAllowed(settings, mapped));
  EXPECT_FALSE(allowed("192.168.2.1"));
  EXPECT_FALSE(allowed("fe80::1"));
}

struct PrefixCase {
  const char* rule;
  const char* peer;
  bool allowed;
};

TEST(ShareSettings, APrefixMatchesItsLeadingBitsAndNoMore) {
  const PrefixCase cases[] = {
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::9", false},  // a family's rule never names the other's
      {"192.168.1.7/32", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.6", false},
      {"128.0.0.0/1", "191.255.255.255", true},
      {"128.0.0.0/1", "127.255.255.255", true},  // the loopback, always
      {"128.0.0.0/1", "126.0.0.1", false},
      {"10.0.0.0/31", "10.0.0.1", true},
      {"10.0.0.0/31", "10.0.0.2", false},
      {"10.1.2.0/23", "10.1.3.255", true},
      {"10.1.2.0/23", "10.1.4.0", false},
      {"::/0", "2001:db8::9", true},
      {"::/0", "203.0.113.9", false},
      {"2001:db8::9/128", "2001:db8::9", true},
      {"2001:db8::9/128", "2001:db8::8", false},
      {"2001:db8::/127", "2001:db8::1", true},
      {"2001:db8::/127", "2001:db8::2", false},
      {"2001:db8:0:0:8000::/65", "2001:db8::ffff:0:0:1", true},
      {"2001:db8:0:0:8000::/65", "2001:db8::7fff:0:0:1", false},
      // An IPv4-mapped rule names the IPv4 controllers it maps, however the
      // socket shows them; a wider IPv6 rule still names none of them.
      {"::ffff:0:0/96", "203.0.113.9", true},
      {"::ffff:0:0/96", "::ffff:cb00:7109", true},
      {"::ffff:0:0/96", "2001:db8::9", false},
      {"::ffff:c0a8:100/120", "192.168.1.9", true},
      {"::ffff:c0a8:100/120", "192.168.2.9", false},
      {"::ffff:c0a8:109", "192.168.1.9", true},
      {"::ffff:c0a8:109", "192.168.1.8", false},
      {"::/80", "203.0.113.9", false},
  };
  for (const PrefixCase& c : cases) {
    // Fresh settings for each row keep one row's rule from letting in the peer of another. The
    // listen address stays at its default, where CheckShareSettings would object to an allow rule;
    // IsAllowed is asked directly and applies the rule all the same.
    pelmar::share::ShareSettings settings;
    std::string error;
    ASSERT_TRUE(pelmar::share::TakeShareOption("--share-allow", c.rule, settings, error))
        << c.rule << ": " << error;
    EXPECT_EQ(pelmar::share::IsAllowed(settings, *pelmar::share::ParseIpAddress(c.peer)), c.allowed)
        << c.rule << " against " << c.peer;
  }
  // A prefix longer than its family's address, or none at all, is refused
  // when it is given.
  for (const char* refused : {"10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/-1",
                              "10.0.0.0/+8", "::ffff:10.0.0.1"}) {
    pelmar::share::ShareSettings settings;
    std::string error;
    // The sign in /+8 is refused although the number would fit, and so is the dotted form of a
    // mapped address, while the same kind of address in hexadecimal groups is taken above.
    EXPECT_FALSE(pelmar::share::TakeShareOption("--share-allow", refused, settings, error))
        << refused;
    EXPECT_NE(error.find("--share-allow takes an address or a prefix"), std::string::npos)
        << refused;
  }
}

}  // namespace
