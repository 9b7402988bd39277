#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/message_sink.h"
#include "protocol/visca_message.h"

namespace pelmar::protocol {

enum class ReplyMode {
  Command,  // check the replies to a command; the value is always 0
  Inquiry,  // give the value that the completion reply carries
};

// The reply header a camera at this address answers with: 0x90 for address 1
// up to 0xF0 for 7. Compared with the whole first byte of each reply.
constexpr int ExpectedReplyHeader(std::int32_t cameraAddress) {
  return ((cameraAddress & 0xFF) + 8) * 16;
}

// Where the walk of a reply ended, as the operator sees it.
enum class ReplyOutcome : std::uint8_t {
  Passed,         // acknowledges and completions to the last byte
  Value,          // an inquiry's completion, whose value was taken
  ErrorReply,     // an error reply, shown
  ForeignHeader,  // a header of another address (or noise), shown
  Unrecognised,   // a short tail or a kind it does not know; nothing shown
};

// Why the walk stopped.
enum class ReplyStop : std::uint8_t {
  End,            // every byte walked
  Value,          // an inquiry's completion took the rest as its value
  ErrorReply,     // the walk ends at the first error reply
  ForeignHeader,  // the byte where a reply should start is not the header
  NoKind,         // a header is the last byte
  NoErrorCode,    // an error reply ends before its code
  NoValue,        // an inquiry's completion with nothing before its last byte
  UnknownKind,    // a kind byte that is neither acknowledge, completion nor error
};

// A reply the walk took in, at `offset` in the bytes walked.
enum class ReplyPart : std::uint8_t { Acknowledge, Completion, Value, ErrorReply };
// It carries what the walk saw in it, so that nothing after the walk needs
// to go back into the bytes.
struct ReplySegment {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  ReplyPart part = ReplyPart::Acknowledge;
  std::uint8_t kind = 0;       // 4z, 5z or 6z: z is the socket
  std::uint8_t errorCode = 0;  // of an error reply
  std::uint16_t value = 0;     // of a Value (see SegmentValue)
  // Whether the bytes held the segment's whole length (a short read can end
  // an acknowledge, a completion or an error reply early), and if so the
  // byte that stands in its terminator's place, whatever it holds.
  bool whole = true;
  std::uint8_t last = 0;

  int socket() const { return kind & 0x0F; }
};

// One step of the walk: a segment taken in, or the stop.
struct ReplyStep {
  bool stopped = false;
  ReplyStop stop = ReplyStop::End;  // when stopped
  ReplySegment segment{};           // when not
};

// The one rule by which a reply is walked, a step at a time. Acknowledges and
// completions to a command take three bytes each, whatever the third holds;
// an inquiry's completion takes all that is left. It can go on over a buffer
// that grows between steps; a stop that only wants more bytes (NoKind,
// NoErrorCode, NoValue, End) may then be followed by further steps.
class ReplyWalker {
 public:
  ReplyWalker(ReplyMode mode, std::int32_t cameraAddress)
      : mode_(mode), header_(ExpectedReplyHeader(cameraAddress)) {}

  // The next step over `bytes` (all received so far) from position().
  ReplyStep Next(std::span<const std::uint8_t> bytes);
  // Where the next step starts: after the last segment taken in.
  std::size_t position() const { return position_; }

 private:
  ReplyMode mode_;
  int header_;
  std::size_t position_ = 0;
  // Set once a value or an error reply has been taken in: nothing follows it.
  bool ended_ = false;
  ReplyStop endedBy_ = ReplyStop::End;
};

// A whole reply walked: the segments taken in, where and why the walk stopped,
// and the inquiry value (0 when there is none). Fixed in size: a read never
// holds more segments than its buffer has room for.
struct ReplyWalk {
  static constexpr std::size_t kMaxSegments = kMessageBufferSize / 3 + 1;

  std::uint16_t value = 0;
  std::uint8_t errorCode = 0;  // of the error reply the walk ended at
  ReplyOutcome outcome = ReplyOutcome::Passed;
  ReplyStop stop = ReplyStop::End;
  std::size_t stoppedAt = 0;  // the first byte not taken in by a segment
  // What stands where the walk stopped, so that it can be told without the
  // bytes: the byte there and the one after it (0 where the bytes end first),
  // the header the walk expected there, and whether the bytes from there on
  // start with a Network Change (x0 38 FF), which the walk stops at as at any
  // kind or header it does not take.
  std::uint8_t stopByte = 0;
  std::uint8_t stopNextByte = 0;
  int expectedHeader = 0;
  bool networkChangeAtStop = false;
  std::array<ReplySegment, kMaxSegments> segments{};
  // Segments walked; only the first kMaxSegments are kept, which a reply read
  // into the link's buffer never exceeds.
  std::size_t segmentCount = 0;

  std::span<const ReplySegment> kept() const {
    return {segments.data(), segmentCount < kMaxSegments ? segmentCount : kMaxSegments};
  }
  // Whether the walk stopped at a Network Change: one where a reply should
  // start (its kind unknown to the walk, or another camera's header), not
  // one in the bytes after an error reply, which the walk never reached.
  bool stoppedAtNetworkChange() const {
    return networkChangeAtStop &&
           (stop == ReplyStop::UnknownKind || stop == ReplyStop::ForeignHeader);
  }
  // Whether the operator is shown a box for this reply.
  bool shown() const {
    return outcome == ReplyOutcome::ErrorReply || outcome == ReplyOutcome::ForeignHeader;
  }
};

// Walks the received bytes to the end or to the first stop. Shows nothing.
ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode,
                    std::int32_t cameraAddress);
// The same walk, and a box for an error reply or a foreign header.
ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode, std::int32_t cameraAddress,
                    model::MessageSink& messages);
inline std::uint16_t ParseReply(std::span<const std::uint8_t> bytes, ReplyMode mode,
                                std::int32_t cameraAddress, model::MessageSink& messages) {
  return WalkReply(bytes, mode, cameraAddress, messages).value;
}

// The value that digit bytes 0p 0q 0r 0s carry: pqrs. The whole byte is
// added, not only its low nibble, so a camera that sends plain bytes still
// reads sensibly.
std::uint16_t AssembleValue(std::span<const std::uint8_t> payload);
// The value of a Value segment: all its bytes after the kind byte but the
// last, which is taken as the terminator whatever it holds.
std::uint16_t SegmentValue(std::span<const std::uint8_t> bytes, const ReplySegment& segment);

// The words for a VISCA error code, as the error box shows them.
std::string_view ErrorCodeText(std::uint8_t code);

}  // namespace pelmar::protocol
