#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "share/share_message.h"

namespace pelmar::share {

// A controller, as the server's table numbers it.
using ControllerId = std::uint8_t;
inline constexpr std::size_t kMaxControllers = 8;
// The owner of a turn or a running command whose controller has gone: its
// replies reach no one, and no controller that takes its place.
inline constexpr ControllerId kNoController = kMaxControllers;
// What may wait for the line: a few messages per controller, a few more in
// all. A controller that sends faster than the camera answers is told the
// camera's buffer is full rather than building a backlog no camera keeps.
inline constexpr std::size_t kQueuePerController = 3;
inline constexpr std::size_t kQueueTotal = 8;

// One controller's message waiting for its turn on the line.
struct Turn {
  ControllerId controller = 0;
  std::uint32_t sequence = 0;  // the encapsulated form's; 0 otherwise
  std::array<std::uint8_t, kMaxMessage> message{};
  std::size_t length = 0;

  std::span<const std::uint8_t> bytes() const { return {message.data(), length}; }
  bool inquiry() const { return length > 1 && message[1] == 0x09; }
};

// The messages waiting, oldest first across all controllers, so that the
// line is taken in arrival order; bounded per controller and in all.
class TurnQueue {
 public:
  // False when the controller's share or the whole queue is full: the
  // message is not kept.
  bool Offer(const Turn& turn);
  // Whether Offer would keep one more of the controller's messages.
  bool HasRoomFor(ControllerId controller) const;
  // The oldest waiting message, taken out; nothing when none waits.
  std::optional<Turn> Take();
  // Drops what a controller that has gone left waiting.
  void Forget(ControllerId controller);

  std::size_t size() const { return count_; }
  std::size_t waiting(ControllerId controller) const { return perController_[controller]; }

 private:
  std::array<Turn, kQueueTotal> ring_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::array<std::size_t, kMaxControllers> perController_{};
};

// Who a late reply belongs to: the controller whose command the camera
// acknowledged in that socket, and that command's sequence number.
struct RouteOwner {
  ControllerId controller = 0;
  std::uint32_t sequence = 0;

  bool operator==(const RouteOwner&) const = default;
};

// A command's completion (z0 5y FF) or error (z0 6y ee FF) comes when the
// command is done, however long after its acknowledge (z0 4y FF) named
// socket y: these are the sockets in use on each camera of the line.
class SocketRoutes {
 public:
  // The acknowledge from the camera whose reply header is `replyHeader`
  // (90 to F0) named `socket`.
  void Acknowledged(std::uint8_t replyHeader, int socket, RouteOwner owner);
  // The owner of the command that `reply` (a completion or error in socket
  // 1 to 15) ends, forgotten since the socket is free again; nothing when
  // `reply` is none or nobody's.
  std::optional<RouteOwner> Complete(std::span<const std::uint8_t> reply);
  // The same owner, kept.
  std::optional<RouteOwner> Owner(std::span<const std::uint8_t> reply) const;
  void Forget(ControllerId controller);
  // Whether a command of the controller's still runs in some socket.
  bool Holds(ControllerId controller) const;
  // Whether any command still runs in some socket: a completion is owed.
  bool HoldsAny() const;

 private:
  std::array<std::array<std::optional<RouteOwner>, 16>, 8> owners_{};
};

// Whether a whole reply message closes a socket: a completion or an error
// in socket 1 to 15, from any camera. Its header's camera and the socket.
struct SocketReply {
  std::uint8_t replyHeader = 0;
  int socket = 0;
};
std::optional<SocketReply> ClosesSocket(std::span<const std::uint8_t> reply);

}  // namespace pelmar::share
