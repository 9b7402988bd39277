#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "protocol/drop_reason.h"

namespace pelmar::share {

// The longest VISCA message a controller may send: camera makers bound a
// VISCA over IP payload at 16 bytes, and no serial message is longer.
inline constexpr std::size_t kMaxMessage = 16;

// The three ways a controller reaches a shared camera.
enum class ShareForm : std::uint8_t {
  Encapsulated,  // UDP, each message behind the 8-byte VISCA over IP header
  RawDatagram,   // UDP, one bare message per datagram
  Stream,        // TCP, bare messages one after the other
};

using protocol::ShareDrop;
using protocol::ShareDropWord;

// What one datagram or one split-off stream message asks of the camera.
struct Inbound {
  enum class Kind : std::uint8_t {
    Message,  // a VISCA message for the line, in `message`
    Reset,    // the sequence reset: answered here, nothing goes to the line
    Dropped,  // see `drop`
  };
  Kind kind = Kind::Dropped;
  ShareDrop drop = ShareDrop::None;
  std::uint32_t sequence = 0;  // encapsulated only
  std::array<std::uint8_t, kMaxMessage> message{};
  std::size_t length = 0;

  std::span<const std::uint8_t> bytes() const { return {message.data(), length}; }
  // An inquiry (8x 09 ...) is answered by its value; anything else is a
  // command, done with the line at its acknowledge.
  bool inquiry() const { return length > 1 && message[1] == 0x09; }
  // The camera address the header byte names (1 to 7; 0 and 8 to 15 as given).
  int address() const { return message[0] & 0x0F; }
};

// Whether `message` is one whole VISCA message a controller may send: 1 to 16
// bytes, starting 8x, ending in its only FF. None when it is.
ShareDrop JudgeMessage(std::span<const std::uint8_t> message);

// Reads a datagram of the encapsulated form: `bytes` holds its first bytes,
// `size` its whole size (a datagram may be cut to the buffer).
Inbound ReadEncapsulated(std::span<const std::uint8_t> bytes, std::size_t size);
// Reads a datagram of the raw form: one bare message.
Inbound ReadRawDatagram(std::span<const std::uint8_t> bytes, std::size_t size);

// Splits a TCP stream into messages at each FF, in a fixed buffer. A run of
// more than 16 bytes without an FF is dropped up to the next FF, and said
// once; bytes that do not start 8x are dropped with the message they open.
class StreamSplitter {
 public:
  // Takes the next bytes; calls `take(Inbound)` for each message or drop.
  // A `take` that gives false has no room for that message now: the
  // splitter keeps it, looks no further, and gives it first at the next
  // Feed. Gives how many of `bytes` it took.
  template <typename Take>
  std::size_t Feed(std::span<const std::uint8_t> bytes, Take&& take) {
    if (held_) {
      if (!Give(*held_, take)) return 0;
      held_.reset();
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t byte = bytes[i];
      if (length_ < pending_.size()) {
        pending_[length_] = byte;
      } else {
        overflowed_ = true;
      }
      ++length_;
      if (byte != 0xFF) continue;
      const Inbound inbound = Finish();
      if (!Give(inbound, take)) {
        held_ = inbound;
        return i + 1;
      }
    }
    return bytes.size();
  }

  // Whether a whole message waits for room.
  bool holds() const { return held_.has_value(); }
  // The start of a message not yet ended by an FF (at most 16 bytes of it).
  std::span<const std::uint8_t> unfinished() const {
    return {pending_.data(), std::min(length_, pending_.size())};
  }

 private:
  template <typename Take>
  static bool Give(const Inbound& inbound, Take& take) {
    if constexpr (std::is_void_v<std::invoke_result_t<Take&, const Inbound&>>) {
      take(inbound);
      return true;
    } else {
      return take(inbound);
    }
  }
  Inbound Finish();

  std::array<std::uint8_t, kMaxMessage> pending_{};
  std::size_t length_ = 0;
  bool overflowed_ = false;
  std::optional<Inbound> held_;
};

}  // namespace pelmar::share
