#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pelmar::sim {

using Bytes = std::vector<std::uint8_t>;

// How the camera answers the messages addressed to it.
enum class ReplyStyle {
  Normal,         // acknowledge then completion; inquiries get a completion with the value
  Silent,         // nothing
  Late,           // the normal answer, but only after `delay`
  ErrorReply,     // an error reply with `errorCode`
  ForeignHeader,  // the normal answer under a header of another address
  AckOnly,        // an acknowledge, never a completion
  Flood,          // far more than 128 bytes of well-formed replies
  Split,          // the normal answer in two writes, `delay` apart, split at `splitAt`
  Twice,          // the normal answer, sent twice
  Oversized,      // far more than 128 bytes of well-formed replies in one datagram (on a
                  // line or a stream: as Flood)
  Scripted,       // exactly the bytes of `script`, whatever was asked
  Unaddressed,    // the broadcasts passed back, nothing at any address: a chain never
                  // addressed
};

// The exact bytes a Scripted camera sends, held in place: a Behaviour stays a
// plain value, which GCC 12 at -O3 copies out of arrays of designated
// initializers without a false "may be used uninitialized", as it does not
// for a vector member.
class ScriptBytes {
 public:
  ScriptBytes() = default;
  ScriptBytes(std::initializer_list<std::uint8_t> bytes) : ScriptBytes(Bytes(bytes)) {}
  ScriptBytes(const Bytes& bytes) : size_(std::min(bytes.size(), bytes_.size())) {
    std::copy_n(bytes.begin(), size_, bytes_.begin());
  }
  bool empty() const { return size_ == 0; }
  Bytes ToBytes() const {
    return Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  }

 private:
  std::array<std::uint8_t, 256> bytes_{};
  std::size_t size_ = 0;
};

// A datagram that a port must drop, sent before the camera's answer: an error
// reply (90 60 02 FF) that would show a box if it were taken.
enum class Stray {
  None,
  OtherSequence,     // encapsulated, under the sequence number before the message's
  OtherPayloadType,  // encapsulated, as a control reply instead of a VISCA reply
  OtherSender,       // from another socket of the camera's host
};

struct Behaviour {
  ReplyStyle style = ReplyStyle::Normal;
  std::chrono::milliseconds delay{250};
  std::uint8_t errorCode = 0x02;
  // Hang up the line on receiving this many messages in all, without
  // answering the last: a device that vanishes in the middle of a sweep,
  // once its `processingDelay` has passed.
  std::size_t hangUpAfter = 0;  // 0: never
  // Keep line time: take in and give out bytes no faster than the speed set
  // on the pty carries them (10 bit times a byte), as a camera on a real line.
  bool pacedLine = false;
  // On a datagram transport only: `strays` of them before each answer.
  Stray stray = Stray::None;
  std::size_t strays = 1;
  ScriptBytes script{};  // for Scripted
  // Send a Network Change (x0 38 FF) in front of the first answer, as a
  // camera that has just been powered up or plugged into the chain.
  bool networkChange = false;
  // Send one in front of the answer to this message, counted from 1 among
  // those received since the start or the last ClearReceived (0: none); with
  // a `processingDelay`, the answer follows that much later.
  std::size_t networkChangeBefore = 0;
  // For Split: the bytes of the first write (0: half the answer).
  std::size_t splitAt = 0;
  // Time the camera takes over each message before it answers.
  std::chrono::milliseconds processingDelay{0};
  // A command's completion comes this long after its acknowledge, as a
  // camera finishing a zoom sends it (the normal style only); 0: together.
  // The camera takes in nothing meanwhile.
  std::chrono::milliseconds completeAfter{0};
  // The line speed the camera runs at, in bit/s (0: any). On a pty it reads
  // the speed the client set whenever a message arrives, and at any other
  // speed it answers nothing, as a real camera sees only framing errors
  // there. The network has no line: there it is ignored.
  std::uint32_t lineSpeed = 0;
};

// What a camera answers to the version inquiry (8x 09 00 02 FF), in the
// reply y0 50 GG GG HH HH JJ JJ KK FF: vendor id (2 bytes), model id (2),
// ROM version (2), number of sockets (1).
using VersionBytes = std::array<std::uint8_t, 7>;
// Vendor 00 01, model 50 4D ("PM", no real product's), ROM version 01 00,
// two sockets.
inline constexpr VersionBytes kDefaultVersion{0x00, 0x01, 0x50, 0x4D, 0x01, 0x00, 0x02};

// One write of the camera's answer: `bytes` once `after` has passed since
// the message arrived (or since the write before). On a datagram transport
// each message goes as a datagram of its own unless `oneDatagram`.
struct AnswerWrite {
  std::chrono::milliseconds after{0};
  Bytes bytes;
  bool oneDatagram = false;
};

// What a VISCA camera at one address makes of the messages it takes in: it
// remembers the commands it took, answers inquiries with the value of the
// latest command that set the same thing, refuses the inquiries it is told
// to, and answers in the style its behaviour asks for. It knows no transport
// and takes no lock: its owner serves it from one thread at a time.
class CameraLogic {
 public:
  explicit CameraLogic(int address) : address_(address) {}

  // The address it answers; an Address Set gives it a new one.
  int address() const { return address_; }
  // The header of this camera's replies, 0x90 for address 1.
  std::uint8_t replyHeader() const;

  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with
  // `payload`, as though a command had just set that value.
  void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload);
  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with a
  // syntax error, as a camera does for a function it does not have.
  void RefuseInquiry(const Bytes& inquiryTail);
  // What the version inquiry answers from now on.
  void SetVersion(const VersionBytes& version) { version_ = version; }

  // Takes in one message (terminator included) and gives the writes of the
  // answer in `behaviour`'s style; none for a message to another camera. A
  // broadcast it answers as a lone camera on the line: the IF_Clear comes
  // back as it went, and the Address Set 88 30 0n FF makes it take address
  // n and comes back as 88 30 0(n+1) FF.
  std::vector<AnswerWrite> Take(const Bytes& message, const Behaviour& behaviour);

 private:
  // The writes of the answer in the behaviour's style, before its delay.
  std::vector<AnswerWrite> AnswerInStyle(const Bytes& message, const Behaviour& behaviour);
  // The answer in the normal style.
  Bytes AnswerTo(const Bytes& message) const;

  int address_;
  VersionBytes version_ = kDefaultVersion;
  std::vector<Bytes> memory_;   // command bodies, latest last
  std::vector<Bytes> refused_;  // inquiry tails answered with a syntax error
};

// A broadcast's answer in `behaviour`'s style: `answer` once `after` has
// passed, nothing from a silent camera, a scripted camera's script instead.
std::vector<AnswerWrite> BroadcastAnswerInStyle(const Bytes& answer,
                                                std::chrono::milliseconds after,
                                                const Behaviour& behaviour);

}  // namespace pelmar::sim
