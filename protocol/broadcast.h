#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/visca_message.h"

namespace pelmar::protocol {

// Cameras on one line are daisy-chained: each passes on what is not for it,
// and the last one's output comes back to the controller. A message headed
// 0x88 goes to every camera of the chain and comes back changed (Address Set)
// or as it went (IF_Clear) once it has been all the way round.
inline constexpr std::uint8_t kBroadcastHeader = 0x88;

enum class Broadcast : std::uint8_t {
  AddressSet,      // 88 30 01 FF: each camera takes the number and passes it on plus one
  InterfaceClear,  // 88 01 00 01 FF: each camera empties its command buffers
};

// How long a broadcast may take to come round a chain, from the moment it
// has left the line. Seven cameras at 1200 baud pass a 4-byte message on
// eight times (33 ms each, about 270 ms in all); the rest is room for each
// camera's own turnaround.
inline constexpr std::chrono::milliseconds kBroadcastWait{1000};

// A chain holds at most seven cameras, addresses 1 to 7.
inline constexpr int kMaxChainCameras = 7;

// Composes the broadcast into `out`; gives its length (4 or 5).
std::size_t BuildBroadcast(Broadcast which, MessageBuffer& out);
// Which broadcast a whole message is, if it is one.
std::optional<Broadcast> BroadcastOf(std::span<const std::uint8_t> message);

// The Address Set as it comes back from a chain of `cameras`: 88 30 0w FF,
// w = cameras + 1.
inline constexpr std::uint8_t kAddressSetKind = 0x30;
inline constexpr std::size_t kAddressSetLength = 4;

// The first byte of a reply from a camera at address 1 to 7: 0x90 to 0xF0.
bool IsReplyHeader(std::uint8_t byte);

// A camera sends x0 38 FF (x0 its reply header) when the chain changes: a
// camera was plugged in or powered up, and the addresses need setting again.
inline constexpr std::uint8_t kNetworkChangeKind = 0x38;
inline constexpr std::size_t kNetworkChangeLength = 3;
// Whether `bytes` start with a whole Network Change.
bool IsNetworkChange(std::span<const std::uint8_t> bytes);
// Where the first whole Network Change at or after `from` starts in input
// that answers nothing (what waits on the line before an exchange), or
// bytes.size() when there is none. Only a message's start is looked at: the
// first byte, and each byte after a terminator. Such input may begin inside
// a message, which then ends at its terminator like any other.
std::size_t FindNetworkChange(std::span<const std::uint8_t> bytes, std::size_t from = 0);

enum class BroadcastReplyStatus : std::uint8_t {
  Incomplete,     // nothing yet, or the start of what may still become the reply
  Answered,       // the broadcast came back round the chain
  NoneAddressed,  // the Address Set came back as it went (88 30 01 FF): no camera took an address
  NotTheReply,    // bytes that cannot be the broadcast's reply
};

// What came back to a broadcast, walked: Network Changes in front of the
// reply are passed over and counted (a camera that has just been powered up
// says so before it passes the broadcast on). Network Changes alone are
// Incomplete with `offset` at the end: the reply may still follow them.
struct BroadcastReply {
  BroadcastReplyStatus status = BroadcastReplyStatus::Incomplete;
  std::size_t offset = 0;  // where the reply, or what is not one, starts
  std::size_t length = 0;  // the reply's length, when Answered or NoneAddressed
  std::size_t networkChanges = 0;
  int cameras = 0;  // for an Address Set answered: how many took an address
};

BroadcastReply WalkBroadcastReply(std::span<const std::uint8_t> bytes, Broadcast which);

}  // namespace pelmar::protocol
