#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "link/visca_link.h"
#include "protocol/reply_arrival.h"
#include "protocol/visca_message.h"
#include "share/share_turns.h"

namespace pelmar::share {

// How long a controller's message keeps the line for its answer: longer
// than the panel's fixed wait, since a camera that is slow to answer (busy
// moving, or slow on some inquiries) is still answering that message, and
// the next message written before its answer came would take that answer for
// its own. A camera that has not answered by then is taken to answer no more.
inline constexpr std::chrono::milliseconds kShareAnswerBound{500};

// Where the line hands what came back for a controller.
class ReplyDelivery {
 public:
  virtual void Deliver(RouteOwner to, std::span<const std::uint8_t> reply) = 0;
  // "127.0.0.1:40000", for the trace.
  virtual std::string_view ControllerName(ControllerId controller) const = 0;
  // An answer came for a message whose turn had ended: it went to no one.
  virtual void CountTooLate() = 0;

 protected:
  ~ReplyDelivery() = default;
};

// The shared serial line: one controller's message at a time is written as
// given (its header byte too: a daisy chain's addresses pass through), and
// its reply read as it arrives until the reply-arrival rule says it is whole
// (a command's acknowledge or error, an inquiry's value or error), never
// later than kShareAnswerBound. What comes after, while the line is idle or
// behind another turn (completions, however late), is routed by the socket
// its acknowledge named; the answer of a turn that ended unanswered, when it
// comes before the next message to that camera, goes to no one. Every
// message and reply is recorded in the link's log under the controller's
// name. Nothing here allocates.
class ShareLine {
 public:
  using Clock = std::chrono::steady_clock;

  ShareLine(link::ViscaLink& link, SocketRoutes& routes, ReplyDelivery& delivery)
      : link_(link), routes_(routes), delivery_(delivery) {}

  bool busy() const { return turn_.has_value(); }
  // Whether the turn under way is the controller's.
  bool serves(ControllerId controller) const { return turn_ && turn_->controller == controller; }
  // While a turn waits for its answer: when its wait is over.
  std::optional<Clock::time_point> deadline() const;
  // Reads what has arrived before it, then writes the turn's message (the
  // line must be free): nothing that came before the write is taken for its
  // answer. A port that fails raises CSerialException, the line then free.
  void Begin(const Turn& turn);
  // Reads what has arrived and hands on what is whole. A port that has gone
  // away raises CSerialException.
  void OnReadable();
  // Ends the turn under way when its wait is over at `now`: the controller
  // gets no reply, as from a silent camera, and the trace says so. What
  // then comes from that camera to answer it, until its next message, is
  // too late and goes to no one.
  void OnTime(Clock::time_point now);
  // A whole message read by another exchange on the line (the panel's):
  // when it completes a controller's command, that controller gets it and
  // the answer is true.
  bool HandOn(std::span<const std::uint8_t> message);
  // The line's device has gone: the turn under way gets no reply, and what
  // was read of the line is let go with it.
  void Abandon();
  // Another exchange has purged the line: the message begun in what was
  // read here will not be finished in this buffer.
  void Purged();
  // The controller has gone: the turn under way, when it is its own, goes on
  // to its end for no one, and the command it started runs for no one.
  void Forget(ControllerId controller);

  // The wait for a turn's answer (kShareAnswerBound unless a test shortens
  // it).
  void SetReplyWait(std::chrono::milliseconds wait) { replyWait_ = wait; }

 private:
  // A turn that ended unanswered: the first byte of its camera's replies
  // (90 to F0, or 88 for a broadcast's), for whom and what it asked.
  struct Unanswered {
    std::uint8_t replyStart = 0;
    ControllerId controller = 0;
    link::MessageKind kind = link::MessageKind::SharedCommand;
  };

  void FollowTurn();
  // Whether `message`, whole, is the answer of the turn that ended
  // unanswered.
  bool AnswersUnanswered(std::span<const std::uint8_t> message) const;
  // Once nothing more of the unanswered turn's can come before the turn
  // under way asks the same camera, its answer can no longer be told apart.
  void ForgetUnansweredOfTurn();
  void Finish(protocol::ReplyEnd end, std::size_t answerEnd);
  // Whole messages at the front that answer no turn, routed.
  void TakeLater();
  void RouteLater(std::span<const std::uint8_t> message);
  void Remove(std::size_t offset, std::size_t length);
  link::ExchangeRecord* Record(link::Direction direction, std::span<const std::uint8_t> bytes,
                               std::string_view controller, link::MessageKind kind);

  link::ViscaLink& link_;
  SocketRoutes& routes_;
  ReplyDelivery& delivery_;
  protocol::MessageBuffer transmit_{};
  protocol::MessageBuffer receive_{};
  std::size_t received_ = 0;
  std::optional<Turn> turn_;
  std::optional<protocol::ReplyArrival> arrival_;
  std::optional<Unanswered> unanswered_;
  // Bytes at the front of the buffer that came before the turn under way was
  // written, or before the last turn ended unanswered: the start of a
  // message that, once whole, answers no turn still to come.
  std::size_t earlier_ = 0;
  Clock::time_point writtenAt_{};
  Clock::time_point deadline_{};
  std::chrono::milliseconds replyWait_ = kShareAnswerBound;
};

}  // namespace pelmar::share
