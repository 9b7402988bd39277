#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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
  template <typename Take>
  void Feed(std::span<const std::uint8_t> bytes, Take&& take) {
    for (const std::uint8_t byte : bytes) {
      if (length_ < pending_.size()) {
        pending_[length_] = byte;
      } else {
        overflowed_ = true;
      }
      ++length_;
      if (byte != 0xFF) continue;
      take(Finish());
    }
  }

 private:
  Inbound Finish();

  std::array<std::uint8_t, kMaxMessage> pending_{};
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

}  // namespace pelmar::share
