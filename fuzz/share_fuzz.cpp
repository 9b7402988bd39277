// What a shared camera's listener receives: datagrams of both forms and TCP
// byte streams cut where the input says, from nine controllers on the
// loopback (one more than the server has places for), to a ShareServer whose
// line is a camera in memory. The line must only ever carry whole VISCA
// messages that some controller sent; the turns waiting must stay within
// their bounds; every unit a controller sent must be accounted for once the
// server has taken it (a stream's never refused as "command buffer full",
// and all of it served before the connection's end lets its place go); and
// each encapsulated answer must carry a sequence number its controller
// used. The message checks and the stream splitter are fuzzed on their own
// too, and the turn queue under its own sequence of offers, takes and
// forgets.
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/visca_link.h"
#include "model/command_table.h"
#include "protocol/visca_over_ip.h"
#include "share/share_message.h"
#include "share/share_server.h"
#include "share/share_sockets.h"
#include "share/share_turns.h"
#include "support/queued_reply_camera.h"
#include "system/posix/file_descriptor.h"
#include "transport/closed_port.h"

namespace {

using namespace pelmar;
using Bytes = std::vector<std::uint8_t>;
using pelmar::system::FileDescriptor;

// The line a failed check is on, for whoever reads a finding's log.
[[noreturn]] void Fail(int line = __builtin_LINE()) {
  std::fprintf(stderr, "share_fuzz: the check on line %d does not hold\n", line);
  __builtin_trap();
}
void Check(bool holds, int line = __builtin_LINE()) {
  if (!holds) Fail(line);
}

class NullSink : public model::MessageSink {
 public:
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override {}
};

bool WholeMessage(std::span<const std::uint8_t> m) {
  return m.size() >= 3 && m.size() <= share::kMaxMessage && (m[0] & 0xF0) == 0x80 &&
         m.back() == 0xFF && std::find(m.begin(), m.end() - 1, 0xFF) == m.end() - 1;
}

// What the message checks make of the input on their own.
void CheckInbound(const share::Inbound& in) {
  switch (in.kind) {
    case share::Inbound::Kind::Message:
      Check(in.drop == share::ShareDrop::None && WholeMessage(in.bytes()));
      Check(share::JudgeMessage(in.bytes()) == share::ShareDrop::None);
      break;
    case share::Inbound::Kind::Reset:
      Check(in.length == 0);
      break;
    case share::Inbound::Kind::Dropped:
      Check(in.drop != share::ShareDrop::None && in.length == 0);
      break;
  }
}

void CheckMessageReading(std::span<const std::uint8_t> data) {
  // A datagram may be longer than what was kept of it.
  const std::size_t kept = std::min<std::size_t>(data.size(), 25);
  CheckInbound(share::ReadEncapsulated(data.first(kept), data.size()));
  CheckInbound(share::ReadRawDatagram(data.first(kept), data.size()));
  if (data.size() > share::kMaxMessage) {
    Check(share::ReadRawDatagram(data, data.size()).kind == share::Inbound::Kind::Dropped);
  }
  // The splitter gives the same whether the stream comes whole or cut at
  // the points the input's bytes name.
  std::vector<share::Inbound> whole;
  std::vector<share::Inbound> cut;
  share::StreamSplitter once;
  once.Feed(data, [&](const share::Inbound& in) {
    CheckInbound(in);
    whole.push_back(in);
  });
  share::StreamSplitter pieces;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = std::min<std::size_t>(1 + data[at] % 7, data.size() - at);
    pieces.Feed(data.subspan(at, n), [&](const share::Inbound& in) { cut.push_back(in); });
    at += n;
  }
  Check(whole.size() == cut.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    Check(whole[i].kind == cut[i].kind && whole[i].drop == cut[i].drop &&
          std::ranges::equal(whole[i].bytes(), cut[i].bytes()));
  }
  // One result for each FF: nothing is held past a terminator.
  Check(whole.size() == static_cast<std::size_t>(std::count(data.begin(), data.end(), 0xFF)));
}

void CheckTurnQueue(std::span<const std::uint8_t> data) {
  share::TurnQueue queue;
  std::array<std::size_t, share::kMaxControllers> mine{};
  std::uint32_t next = 0;
  std::array<std::vector<std::uint32_t>, share::kMaxControllers> order;
  for (const std::uint8_t op : data) {
    const auto controller = static_cast<share::ControllerId>((op >> 2) % share::kMaxControllers);
    switch (op & 3) {
      case 0:
      case 1: {
        share::Turn turn;
        turn.controller = controller;
        turn.sequence = next++;
        const bool room =
            mine[controller] < share::kQueuePerController && queue.size() < share::kQueueTotal;
        Check(queue.Offer(turn) == room);
        if (room) {
          ++mine[controller];
          order[controller].push_back(turn.sequence);
        }
        break;
      }
      case 2:
        if (const std::optional<share::Turn> turn = queue.Take()) {
          // Each controller's turns come in the order offered.
          Check(!order[turn->controller].empty() &&
                order[turn->controller].front() == turn->sequence);
          order[turn->controller].erase(order[turn->controller].begin());
          --mine[turn->controller];
        } else {
          Check(queue.size() == 0);
        }
        break;
      case 3:
        queue.Forget(controller);
        mine[controller] = 0;
        order[controller].clear();
        break;
    }
    Check(queue.size() <= share::kQueueTotal);
    for (std::size_t c = 0; c < mine.size(); ++c) {
      Check(queue.waiting(static_cast<share::ControllerId>(c)) == mine[c]);
      Check(mine[c] <= share::kQueuePerController);
    }
  }
}

// The line's camera: the in-memory one, answering what the input queued
// for it, and otherwise, when the input says so, as a camera does (an
// acknowledge and a completion, or an inquiry's value). Every write is
// checked against what the controllers sent.
class LineCamera final : public transport::CameraPort {
 public:
  LineCamera(testing::MemoryCamera& camera, std::map<Bytes, int>& allowed, bool answers)
      : camera_(camera), port_(camera), allowed_(allowed), answers_(answers) {}

  bool IsOpen() const override { return port_.IsOpen(); }
  void Close() noexcept override { port_.Close(); }
  void PurgeInput() override { port_.PurgeInput(); }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    const Bytes message(bytes, bytes + count);
    // One whole message per write, and one a controller sent.
    Check(WholeMessage(message));
    const auto it = allowed_.find(message);
    Check(it != allowed_.end() && it->second > 0);
    --it->second;
    ++written;
    if (answers_ && queuedFor_ == 0) {
      const auto z = static_cast<std::uint8_t>(0x80 + ((message[0] & 0x07) << 4));
      if (message[1] == 0x09) {
        camera_.replies.Push({{z, 0x50, 0x01, 0x02, 0xFF}, 2});
      } else {
        camera_.replies.Push({{z, 0x41, 0xFF, z, 0x51, 0xFF}, 3});
      }
    }
    if (queuedFor_ > 0) --queuedFor_;
    return port_.Write(bytes, count);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override {
    return port_.Read(buffer, maximum);
  }
  bool WaitForInput(std::chrono::steady_clock::time_point deadline) override {
    return port_.WaitForInput(deadline);
  }
  // A reply the input queued, for the next message the line writes.
  void Queue(testing::QueuedReply reply) {
    camera_.replies.Push(std::move(reply));
    ++queuedFor_;
  }

  std::size_t written = 0;

 private:
  testing::MemoryCamera& camera_;
  testing::MemoryCameraPort port_;
  std::map<Bytes, int>& allowed_;
  bool answers_;
  std::size_t queuedFor_ = 0;
};

// Whether a connection under way is made, within 5 s.
bool Connected(int s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pollfd entry{s, POLLOUT, 0};
  while (::poll(&entry, 1, 100) <= 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

std::uint16_t PortOf(const std::string& listening) {
  return static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
}

// What lasts from one input to the next: the datagram controllers, four of
// the encapsulated form and three of the raw (with the two streams, nine for
// the server's eight places), and the link.
constexpr int kEncapsulated = 4;
constexpr int kRaw = 3;
constexpr int kStreams = 2;

struct Lasting {
  model::CommandTable table;
  NullSink sink;
  // Its log's ring is large, and what it recorded before changes nothing
  // the server does.
  link::ViscaLink link{table, link::LinkSettings{1, 1}, sink};

  Lasting() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Fail();
    lineStandIn.reset(ends[0]);
    lineStandInWriter.reset(ends[1]);
    for (FileDescriptor& s : sockets) {
      s.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      const sockaddr_in self = Loopback(0);
      if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) Fail();
    }
  }
  std::array<FileDescriptor, kEncapsulated + kRaw> sockets;
  // The line's place among the descriptors the server waits on: a pipe that
  // nothing is written to, so that the camera's own readiness stands in.
  FileDescriptor lineStandIn;
  FileDescriptor lineStandInWriter;
};

// A session: the server, its line, and what the controllers sent.
class Session {
 public:
  Session(Lasting& lasting, bool answers) : lasting_(lasting), link_(lasting.link) {
    link_.log().Clear();
    line_ = &link_.Attach(std::make_unique<LineCamera>(camera_, allowed_, answers));
    share::ShareSettings settings;
    settings.udpPort = 0;
    settings.udpRawPort = 0;
    settings.tcpPort = 0;
    // The line in memory has no descriptor: a pipe that never becomes
    // readable holds its place, and the camera's own readiness stands in.
    server_.emplace(link_, lasting_.lineStandIn.get(), settings);
    // No wait: a turn the camera leaves unanswered ends at the next step.
    server_->SetReplyWaitForTesting(std::chrono::milliseconds(0));
    const std::vector<std::string> texts = server_->ListeningTexts();
    Check(texts.size() == 3);
    udp_ = Loopback(PortOf(texts[0]));
    udpRaw_ = Loopback(PortOf(texts[1]));
    tcp_ = Loopback(PortOf(texts[2]));
  }
  ~Session() {
    for (int which = 0; which < kStreams; ++which) Abort(which);
    // The link outlives this session's camera: it is left with no port.
    server_.reset();
    link_.Attach(std::make_unique<transport::ClosedPort>());
  }

  void Datagram(int controller, bool encapsulated, std::span<const std::uint8_t> bytes) {
    const sockaddr_in& to = encapsulated ? udp_ : udpRaw_;
    const int s = lasting_.sockets[static_cast<std::size_t>(controller)].get();
    if (::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) != static_cast<ssize_t>(bytes.size())) {
      return;
    }
    ++units_;
    if (encapsulated) {
      if (bytes.size() > protocol::kIpHeaderSize) {
        ++allowed_[Bytes(bytes.begin() + protocol::kIpHeaderSize, bytes.end())];
      }
      if (bytes.size() >= 8) {
        sequences_[static_cast<std::size_t>(controller)].insert(
            static_cast<std::uint32_t>(bytes[4]) << 24 |
            static_cast<std::uint32_t>(bytes[5]) << 16 | static_cast<std::uint32_t>(bytes[6]) << 8 |
            bytes[7]);
      }
      if (bytes.size() == 9 && bytes[0] == 0x02 && bytes[1] == 0x00 && bytes[2] == 0 &&
          bytes[3] == 1 && bytes[8] == protocol::kSequenceReset) {
        ++resets_;
      }
    } else {
      ++allowed_[Bytes(bytes.begin(), bytes.end())];
    }
    // The server's socket holds only so much: it takes its datagrams before
    // the system would drop any.
    if (++sinceStep_ >= 16) Drain();
  }

  void Stream(int which, std::span<const std::uint8_t> bytes) {
    FileDescriptor& s = streams_[static_cast<std::size_t>(which)];
    if (s.get() < 0) {
      s.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      // Not waited for in connect itself, where libFuzzer's timer signal
      // would cut the wait short: a loopback connection that meets an old
      // one's remains takes a retry, a second later.
      if ((::connect(s.get(), reinterpret_cast<const sockaddr*>(&tcp_), sizeof tcp_) != 0 &&
           errno != EINPROGRESS) ||
          !Connected(s.get())) {
        Abort(which);
        return;
      }
      const int on = 1;
      ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Drain(false);
      // With every place taken the server closes the connection at once,
      // counted as "command buffer full"; nothing sent on it would be read.
      std::uint8_t peek = 0;
      if (::recv(s.get(), &peek, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno != EAGAIN) {
        Abort(which);
        ++units_;
        CheckAccounts(false);
        return;
      }
      CheckAccounts(false);
    }
    const ssize_t n = ::send(s.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;
    // The pieces the server will split off, at each FF.
    Bytes& pending = pending_[static_cast<std::size_t>(which)];
    for (ssize_t i = 0; i < n; ++i) {
      pending.push_back(bytes[static_cast<std::size_t>(i)]);
      if (bytes[static_cast<std::size_t>(i)] != 0xFF) continue;
      ++allowed_[pending];
      ++streamUnits_[static_cast<std::size_t>(which)];
      pending.clear();
    }
  }

  // The controller says it sends no more, and goes at once: what it sent
  // is still served, a message cut short by the end dropped. A later piece
  // of this stream opens a new connection.
  void EndStream(int which) {
    if (streams_[static_cast<std::size_t>(which)].get() < 0) return;
    // Taken whole first, so that no byte is on its way when the reset
    // comes (a reset may discard what the server has not read).
    Drain();
    if (!pending_[static_cast<std::size_t>(which)].empty()) ++units_;
    Abort(which);
  }

  void QueueReply(testing::QueuedReply reply) { line_->Queue(std::move(reply)); }

  // Steps the server until the controllers' sockets hold nothing more for
  // it, its line is idle, and it owes itself no step (a stream whose
  // messages wait for room); then what it took must add up.
  void Drain(bool check = true) {
    sinceStep_ = 0;
    for (int round = 0; round < 400; ++round) {
      if (!StepOnce() && !line_->WaitForInput({}) && !server_->Deadline()) break;
    }
    if (check) CheckAccounts(false);
  }

  // Drains, then steps until no turn waits: each step ends the turn under
  // way (there is no wait) and starts the next.
  void Settle() {
    Drain();
    for (std::size_t round = 0; round < share::kQueueTotal + 2; ++round) StepOnce();
    Drain();
  }

  void Finish() {
    Settle();
    CheckAccounts(true);
    ReadAnswers();
  }

 private:
  // Closed with a reset rather than a FIN: no TIME_WAIT to use up the
  // loopback's ports over a long run.
  void Abort(int which) {
    FileDescriptor& s = streams_[static_cast<std::size_t>(which)];
    if (s.get() < 0) return;
    const linger abortive{1, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    s.reset();
    pending_[static_cast<std::size_t>(which)].clear();
  }

  bool StepOnce() {
    std::array<bool, 1 + 3 + share::kMaxControllers> ready{};
    const std::span<const std::intptr_t> handles = server_->Descriptors();
    const bool input = share::WaitForInput(handles, std::span(ready.data(), handles.size()),
                                           std::chrono::steady_clock::now());
    ready[0] = line_->WaitForInput({});
    server_->Step(std::span<const bool>(ready.data(), handles.size()));
    return input;
  }

  // The turns still waiting are what was taken less what went on: within
  // the queue's bound, none once all is done.
  void CheckAccounts(bool all) {
    const share::ShareCounts& c = server_->counts();
    Check(c.notAllowed == 0);
    const std::size_t settled = line_->written + c.dropped + c.bufferFull + resets_;
    std::size_t sent = units_;
    for (int which = 0; which < kStreams; ++which) sent += streamUnits_[which];
    // Only datagrams are told the camera is busy.
    Check(c.bufferFull <= units_);
    // Streams' bytes may still be on their way; datagrams are all in.
    const bool holds =
        all ? settled == sent : settled <= sent && sent - settled <= share::kQueueTotal;
    if (!holds) {
      std::fprintf(stderr,
                   "share_fuzz: %zu sent (%zu on streams), %zu written, %llu dropped, %llu "
                   "\"command buffer full\", %zu resets\n",
                   sent, streamUnits_[0] + streamUnits_[1], line_->written,
                   static_cast<unsigned long long>(c.dropped),
                   static_cast<unsigned long long>(c.bufferFull), resets_);
      Fail();
    }
  }

  // Each encapsulated answer is a reply under a sequence number its
  // controller sent, with its length field true.
  void ReadAnswers() {
    for (int i = 0; i < kEncapsulated + kRaw; ++i) {
      std::array<std::uint8_t, 512> buffer{};
      for (;;) {
        const ssize_t n = ::recv(lasting_.sockets[static_cast<std::size_t>(i)].get(), buffer.data(),
                                 buffer.size(), MSG_DONTWAIT);
        if (n < 0) break;
        const std::span<const std::uint8_t> answer(buffer.data(), static_cast<std::size_t>(n));
        if (i >= kEncapsulated) {
          Check(!answer.empty());
          continue;
        }
        const std::optional<protocol::IpHeader> header = protocol::DecodeIpHeader(answer);
        Check(header.has_value());
        Check(header->payloadLength == answer.size() - protocol::kIpHeaderSize);
        Check(header->payloadType == protocol::kViscaReplyType ||
              header->payloadType == protocol::kControlReplyType);
        Check(sequences_[static_cast<std::size_t>(i)].contains(header->sequence));
      }
    }
  }

  Lasting& lasting_;
  testing::MemoryCamera camera_;
  std::map<Bytes, int> allowed_;
  link::ViscaLink& link_;
  LineCamera* line_ = nullptr;
  std::optional<share::ShareServer> server_;
  sockaddr_in udp_{};
  sockaddr_in udpRaw_{};
  sockaddr_in tcp_{};
  std::array<FileDescriptor, kStreams> streams_;
  std::array<Bytes, kStreams> pending_;
  std::array<std::size_t, kStreams> streamUnits_{};
  std::array<std::set<std::uint32_t>, kEncapsulated> sequences_;
  std::size_t units_ = 0;
  std::size_t resets_ = 0;
  int sinceStep_ = 0;
};

Bytes Encapsulate(std::uint16_t type, std::span<const std::uint8_t> payload,
                  std::uint32_t sequence) {
  Bytes d{static_cast<std::uint8_t>(type >> 8),           static_cast<std::uint8_t>(type),
          static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()),
          static_cast<std::uint8_t>(sequence >> 24),      static_cast<std::uint8_t>(sequence >> 16),
          static_cast<std::uint8_t>(sequence >> 8),       static_cast<std::uint8_t>(sequence)};
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  CheckMessageReading(input);
  CheckTurnQueue(input.first(std::min<std::size_t>(size, 256)));
  if (size < 2) return 0;

  static Lasting lasting;
  FuzzedDataProvider fuzz(data, size);
  Session session(lasting, fuzz.ConsumeBool());
  while (fuzz.remaining_bytes() > 0) {
    const std::uint8_t op = fuzz.ConsumeIntegral<std::uint8_t>();
    const std::size_t length = fuzz.ConsumeIntegralInRange<std::size_t>(0, 24);
    const Bytes bytes = fuzz.ConsumeBytes<std::uint8_t>(length);
    switch (op % 8) {
      case 0:  // an encapsulated datagram as it comes
        session.Datagram((op >> 3) % kEncapsulated, true, bytes);
        break;
      case 1: {  // one with a true header round the bytes
        static constexpr std::uint16_t kTypes[] = {protocol::kViscaCommandType,
                                                   protocol::kViscaInquiryType,
                                                   protocol::kControlCommandType, 0x0111};
        session.Datagram((op >> 3) % kEncapsulated, true,
                         Encapsulate(kTypes[(op >> 5) & 3], bytes, op));
        break;
      }
      case 2:  // a raw datagram
        session.Datagram((op >> 3) % kRaw + kEncapsulated, false, bytes);
        break;
      case 3:  // the next piece of a stream
      case 4:
        session.Stream((op >> 3) % kStreams, bytes);
        break;
      case 5:  // what the camera answers the next message
        session.QueueReply({bytes, bytes.empty() ? 0 : (op >> 3) % bytes.size()});
        break;
      case 6:  // the server takes what has come
        session.Drain();
        break;
      case 7:  // a stream's controller goes
        session.EndStream((op >> 3) % kStreams);
        break;
    }
  }
  session.Finish();
  return 0;
}
