/*
 * Two bookkeeping tables let several controllers share one line: a ring of messages waiting their
 * turn, and a grid of camera and socket saying whose command runs there. Offer and Take move a
 * message through the ring; Acknowledged then records an owner that Complete hands back when the
 * command ends. Nothing here locks, so calls from several threads need ordering outside.
 */
#include "share/share_turns.h"

namespace pelmar::share {
namespace {

// Reply headers run 90 (camera 1) to F0 (camera 7); 80 is the controller's.
std::optional<std::size_t> CameraIndex(std::uint8_t replyHeader) {
  if ((replyHeader & 0x0F) != 0 || replyHeader < 0x80) return std::nullopt;
  // 90 gives 9 - 8 = 1 and F0 gives 7, within the eight rows of owners_; a header under 80 would
  // go negative.
  return static_cast<std::size_t>((replyHeader >> 4) - 8);
}

}  // namespace

bool TurnQueue::HasRoomFor(ControllerId controller) const {
  // The bound comes first because perController_ has no entry for kNoController.
  return controller < kMaxControllers && count_ < ring_.size() &&
         perController_[controller] < kQueuePerController;
}

bool TurnQueue::Offer(const Turn& turn) {
  if (!HasRoomFor(turn.controller)) return false;
  // With first_ at 6 and three waiting, the new turn lands in slot (6 + 3) % 8 = 1.
  ring_[(first_ + count_) % ring_.size()] = turn;
  ++count_;
  ++perController_[turn.controller];
  return true;
}

std::optional<Turn> TurnQueue::Take() {
  if (count_ == 0) return std::nullopt;
  const Turn turn = ring_[first_];
  first_ = (first_ + 1) % ring_.size();
  --count_;
  --perController_[turn.controller];
  return turn;
}

void TurnQueue::Forget(ControllerId controller) {
  // Keeps the others' order: the ring is packed again without the gone one.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Turn turn = ring_[(first_ + i) % ring_.size()];
    if (turn.controller == controller) continue;
    // kept never passes i, so this overwrites only slots already read.
    ring_[(first_ + kept) % ring_.size()] = turn;
    ++kept;
  }
  count_ = kept;
  perController_[controller] = 0;
}

std::optional<SocketReply> ClosesSocket(std::span<const std::uint8_t> reply) {
  if (reply.size() < 3 || !CameraIndex(reply[0])) return std::nullopt;
  const std::uint8_t kind = reply[1];
  const int socket = kind & 0x0F;
  // 90 51 FF closes socket 1, while the acknowledge 90 41 FF closes none.
  const bool completion = (kind & 0xF0) == 0x50 && reply.size() == 3;
  const bool error = (kind & 0xF0) == 0x60 && reply.size() == 4;
  if (socket == 0 || !(completion || error) || reply.back() != 0xFF) return std::nullopt;
  return SocketReply{reply[0], socket};
}

void SocketRoutes::Acknowledged(std::uint8_t replyHeader, int socket, RouteOwner owner) {
  const std::optional<std::size_t> camera = CameraIndex(replyHeader);
  if (!camera || socket < 1 || socket > 15) return;
  owners_[*camera][static_cast<std::size_t>(socket)] = owner;
}

std::optional<RouteOwner> SocketRoutes::Complete(std::span<const std::uint8_t> reply) {
  const std::optional<SocketReply> closes = ClosesSocket(reply);
  if (!closes) return std::nullopt;
  std::optional<RouteOwner>& slot =
      owners_[*CameraIndex(closes->replyHeader)][static_cast<std::size_t>(closes->socket)];
  // Copied before the reset, since slot refers to the table's own entry.
  const std::optional<RouteOwner> owner = slot;
  slot.reset();
  return owner;
}

std::optional<RouteOwner> SocketRoutes::Owner(std::span<const std::uint8_t> reply) const {
  const std::optional<SocketReply> closes = ClosesSocket(reply);
  if (!closes) return std::nullopt;
  return owners_[*CameraIndex(closes->replyHeader)][static_cast<std::size_t>(closes->socket)];
}

bool SocketRoutes::HoldsAny() const {
  for (const auto& camera : owners_) {
    for (const std::optional<RouteOwner>& owner : camera) {
      // Owners set to kNoController count here too, though Holds finds them for no real
      // controller.
      if (owner) return true;
    }
  }
  return false;
}

bool SocketRoutes::Holds(ControllerId controller) const {
  for (const auto& camera : owners_) {
    for (const std::optional<RouteOwner>& owner : camera) {
      if (owner && owner->controller == controller) return true;
    }
  }
  return false;
}

void SocketRoutes::Forget(ControllerId controller) {
  for (auto& camera : owners_) {
    for (std::optional<RouteOwner>& owner : camera) {
      // A completion arriving later finds no owner, and HoldsAny stops counting the command.
      if (owner && owner->controller == controller) owner.reset();
    }
  }
}

}  // namespace pelmar::share
