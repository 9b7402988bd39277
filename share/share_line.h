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

// Where the line hands what came back for a controller.
class ReplyDelivery {
 public:
  virtual void Deliver(RouteOwner to, std::span<const std::uint8_t> reply) = 0;
  // "127.0.0.1:40000", for the trace.
  virtual std::string_view ControllerName(ControllerId controller) const = 0;

 protected:
  ~ReplyDelivery() = default;
};

// The shared serial line: one controller's message at a time is written as
// given (its header byte too: a daisy chain's addresses pass through), and
// its reply read as it arrives until the reply-arrival rule says it is whole
// (a command's acknowledge or error, an inquiry's value or error), never
// later than the fixed wait. What comes after, while the line is idle or
// behind another turn (completions, however late), is routed by the socket
// its acknowledge named. Every message and reply is recorded in the link's
// log under the controller's name. Nothing here allocates.
class ShareLine {
 public:
  using Clock = std::chrono::steady_clock;

  ShareLine(link::ViscaLink& link, SocketRoutes& routes, ReplyDelivery& delivery)
      : link_(link), routes_(routes), delivery_(delivery) {}

  bool busy() const { return turn_.has_value(); }
  // Whether the turn under way is the controller's.
  bool serves(ControllerId controller) const { return turn_ && turn_->controller == controller; }
  // While a turn waits for its answer: when the fixed wait is over.
  std::optional<Clock::time_point> deadline() const;
  // Writes the turn's message (the line must be free). A port that fails
  // raises CSerialException, the line then free.
  void Begin(const Turn& turn);
  // Reads what has arrived and hands on what is whole. A port that has gone
  // away raises CSerialException.
  void OnReadable();
  // Ends the turn under way when its wait is over at `now`: the controller
  // gets no reply, as from a silent camera, and the trace says so.
  void OnTime(Clock::time_point now);
  // A whole message read by another exchange on the line (the panel's):
  // when it completes a controller's command, that controller gets it and
  // the answer is true.
  bool HandOn(std::span<const std::uint8_t> message);
  // The line's device has gone: the turn under way gets no reply, and what
  // was read of the line is let go with it.
  void Abandon();
  // The controller has gone: the turn under way, when it is its own, goes on
  // to its end for no one, and the command it started runs for no one.
  void Forget(ControllerId controller);

  // The fixed wait (ViscaLink::kReplyWait unless a test shortens it).
  void SetReplyWait(std::chrono::milliseconds wait) { replyWait_ = wait; }

 private:
  void FollowTurn();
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
  Clock::time_point writtenAt_{};
  Clock::time_point deadline_{};
  std::chrono::milliseconds replyWait_ = link::ViscaLink::kReplyWait;
};

}  // namespace pelmar::share
