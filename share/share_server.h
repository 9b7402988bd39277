#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/visca_link.h"
#include "protocol/visca_over_ip.h"
#include "share/share_line.h"
#include "share/share_message.h"
#include "share/share_settings.h"
#include "share/share_sockets.h"
#include "share/share_turns.h"

namespace pelmar::share {

// A listening socket the server could not have: where ("udp:127.0.0.1:52381")
// and the system's error.
class ListenFailure : public transport::CSerialException {
 public:
  ListenFailure(const transport::CSerialException& error, std::string at)
      : transport::CSerialException(error), where(std::move(at)) {}
  std::string where;
};

// What the server has turned away since it started.
struct ShareCounts {
  std::uint64_t dropped = 0;     // malformed, oversized or truncated: never reached the line
  std::uint64_t notAllowed = 0;  // from controllers no --share-allow names
  std::uint64_t bufferFull = 0;  // answered "command buffer full" (datagrams; a stream waits)
  std::uint64_t unsent = 0;      // answers a controller's socket would not take
  std::uint64_t lineGone = 0;    // came while the line's device was gone: unanswered
  std::uint64_t tooLate = 0;     // answers that came after their turn had ended: to no one
};

// How long a controller may be silent and still keep its place when every
// place is taken and a new one comes: a machine that slept or lost power
// leaves its connection open, and no set of such peers may hold all places.
inline constexpr std::chrono::seconds kIdleLimit{60};

// How often a shared line that cannot signal its input is looked at: each
// millisecond while a turn waits for its reply, as the port's own wait does;
// while only a command's completion is still to come (seconds, for a long
// move), every 20 ms.
inline constexpr std::chrono::milliseconds kLookWhileTurnWaits{1};
inline constexpr std::chrono::milliseconds kLookWhileCompletionOwed{20};

// A serial camera shared with VISCA over IP controllers. It owns the
// listening sockets and the controllers' connections, and the turns on the
// link's line; it never waits itself. Whoever drives it (pelmar-cli's poll,
// later a window's socket notifiers) waits until one of Descriptors() has
// input or Deadline() has come, then calls Step() with what is ready.
class ShareServer final : public link::LineTurns, private ReplyDelivery {
 public:
  // Listens as `settings` say, on the line of `link` (whose port must stay
  // open, or be detached while it is not), `lineHandle` its descriptor, and
  // takes turns there with the link's own exchanges until it goes. A socket
  // that cannot be had raises ListenFailure.
  ShareServer(link::ViscaLink& link, std::intptr_t lineHandle, const ShareSettings& settings);
  ~ShareServer();
  ShareServer(const ShareServer&) = delete;
  ShareServer& operator=(const ShareServer&) = delete;

  // "udp:127.0.0.1:52381", "udp-raw:[::1]:1259", "tcp:127.0.0.1:5678": the
  // ports in use, chosen ones included.
  std::vector<std::string> ListeningTexts() const;
  // The line first (while it is there), then the listening sockets, then
  // the streams. A stream whose messages wait for room is not listed (it is
  // read no further, and TCP holds back what follows), nor one that has
  // ended, nor a listener whose connection could be neither taken nor
  // refused (until a stream lets its descriptor go).
  std::span<const std::intptr_t> Descriptors() const { return {handles_.data(), handleCount_}; }
  // While a turn waits for its answer, when its wait is over; now, when
  // turns wait for a line the panel's exchange has just given back, or a
  // stream has messages to pass on or has ended and is done; otherwise
  // nothing, and the server needs no wake-up but input.
  std::optional<WaitClock::time_point> Deadline() const;
  // Whether the line owes an answer: a turn waits for its reply, or a
  // command's completion is still to come. A driver that cannot wait on the
  // line itself (a COM port opened without overlapped I/O) looks at it only
  // then.
  bool LineOwesAnswer() const { return line_.busy() || routes_.HoldsAny(); }
  // How often such a driver looks at the line now; none while it owes
  // nothing or is not there.
  std::optional<std::chrono::milliseconds> LineLookEvery() const {
    if (!lineAttached()) return std::nullopt;
    if (Deadline()) return kLookWhileTurnWaits;
    if (LineOwesAnswer()) return kLookWhileCompletionOwed;
    return std::nullopt;
  }
  // Takes what the ready descriptors (marked as Descriptors() lists them)
  // hold, ends a turn whose wait is over, and starts the next. A line that
  // fails raises CSerialException; a controller that fails is let go.
  void Step(std::span<const bool> ready);

  // The line's device has gone (its port closed): the turn under way and
  // those waiting get no reply, the commands still running are forgotten,
  // and until AttachLine what controllers send is dropped and counted,
  // unanswered, as a camera that is off answers nothing. The sockets stay:
  // a controller keeps its address and finds the camera again once it is
  // back, and nothing sent meanwhile runs late on a camera that returns.
  void DetachLine();
  // The line is back (the same device opened again, or another port):
  // `lineHandle` its descriptor.
  void AttachLine(std::intptr_t lineHandle);
  bool lineAttached() const { return lineHandle_ >= 0; }

  // link::LineTurns: the panel's own exchanges on the same line.
  void YieldToPanel() override;
  bool TakeTheirs(std::span<const std::uint8_t> message) override;

  const ShareCounts& counts() const { return counts_; }
  void SetReplyWaitForTesting(std::chrono::milliseconds wait) { line_.SetReplyWait(wait); }
  // kIdleLimit unless a test shortens it.
  void SetIdleLimitForTesting(std::chrono::milliseconds limit) { idleLimit_ = limit; }

 private:
  // Stream bytes taken per read; the splitter keeps what a message needs.
  static constexpr std::size_t kStreamChunk = 64;

  struct Controller {
    bool used = false;
    ShareForm form = ShareForm::Encapsulated;
    transport::SocketAddress peer{};
    transport::Socket stream;  // the stream form's connection
    StreamSplitter splitter;
    // Stream bytes read and not yet split, while the controller's messages
    // fill its share of the queue.
    std::array<std::uint8_t, kStreamChunk> unread{};
    std::size_t unreadFrom = 0;
    std::size_t unreadTo = 0;
    bool ended = false;   // the stream's end (or its failure) was read: it sends no more
    bool failed = false;  // its connection failed: no answer reaches it
    std::array<char, 64> name{};
    std::uint64_t lastHeard = 0;
    WaitClock::time_point heardAt{};

    // Whether what the stream sent waits for room in the queue.
    bool waits() const { return splitter.holds() || unreadFrom != unreadTo; }
    // Whether the stream is waited on: it has not ended, and nothing it sent
    // waits.
    bool watched() const { return used && form == ShareForm::Stream && !ended && !waits(); }
  };
  // One listening socket and the form it serves.
  struct Listener {
    ShareForm form = ShareForm::Encapsulated;
    transport::Socket socket;
    bool stuck = false;  // a connection waits that could be neither taken nor refused
  };

  void Deliver(RouteOwner to, std::span<const std::uint8_t> reply) override;
  std::string_view ControllerName(ControllerId controller) const override;
  void CountTooLate() override { ++counts_.tooLate; }

  void TakeDatagrams(const Listener& listener);
  void Accept(Listener& listener);
  void ReadStream(ControllerId id);
  // Passes on what the stream sent as far as the queue has room.
  void SplitUnread(ControllerId id);
  void SplitWaitingStreams();
  // Lets go of the streams that have ended once what they sent is done.
  void LetGoOfEndedStreams();
  bool EndedAndDone(ControllerId id) const;
  void Take(ControllerId id, const Inbound& inbound, std::span<const std::uint8_t> received);
  // The controller a datagram from `peer` comes from, made when new; none
  // when no place is free and none may be given up.
  std::optional<ControllerId> DatagramController(ShareForm form,
                                                 const transport::SocketAddress& peer);
  // A free place, or one given up for a new controller; none when every
  // controller keeps its own.
  std::optional<ControllerId> PlaceForNewController(WaitClock::time_point now);
  bool MayGiveUpPlace(ControllerId id, WaitClock::time_point now) const;
  void Forget(ControllerId id);
  // Sends `bytes` (a whole answer) to the controller as its form wants.
  void Send(Controller& controller, std::span<const std::uint8_t> bytes);
  const transport::Socket* DatagramSocket(ShareForm form) const;
  // An answer to a datagram controller that has no place in the table.
  void SendDatagram(const Listener& listener, const transport::SocketAddress& peer,
                    std::span<const std::uint8_t> bytes);
  void RecordReset(std::span<const std::uint8_t> bytes, std::string_view controller);
  void RecordTurnedAway(std::span<const std::uint8_t> bytes, std::string_view controller,
                        protocol::ShareDrop drop);
  void RebuildHandles();
  void Listen(ShareForm form, std::uint16_t port);
  void StartNextTurn();

  link::ViscaLink& link_;
  std::intptr_t lineHandle_;
  ShareSettings settings_;
  std::array<Listener, 3> listeners_{};
  std::size_t listenerCount_ = 0;
  std::array<Controller, kMaxControllers> controllers_{};
  std::uint64_t heard_ = 0;
  TurnQueue queue_;
  SocketRoutes routes_;
  ShareLine line_;
  ShareCounts counts_;
  std::chrono::milliseconds idleLimit_ = kIdleLimit;
  std::array<std::intptr_t, 1 + 3 + kMaxControllers> handles_{};
  std::size_t handleCount_ = 0;
  // One datagram as it came, header included; one more byte than any that
  // is passed on, so that an oversized one is seen to be.
  std::array<std::uint8_t, protocol::kIpHeaderSize + kMaxMessage + 1> datagram_{};
};

}  // namespace pelmar::share
