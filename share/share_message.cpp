/*
 * Turns received bytes into an Inbound: a message for the line, a sequence reset, or a drop with
 * its reason. Both datagram readers and the stream splitter put a candidate message through
 * JudgeMessage before MessageOf copies it, so the same rules hold for each form. The encapsulated
 * reader first checks the header against the datagram's size, then chooses by payload type.
 */
#include "share/share_message.h"

#include <algorithm>

#include "protocol/visca_over_ip.h"

namespace pelmar::share {
namespace {

Inbound Dropped(ShareDrop drop) {
  Inbound inbound;
  inbound.kind = Inbound::Kind::Dropped;
  inbound.drop = drop;
  return inbound;
}

// The copy has no bound of its own: callers pass only what JudgeMessage accepted, at most
// kMaxMessage bytes, which is the array's size.
Inbound MessageOf(std::span<const std::uint8_t> message) {
  Inbound inbound;
  inbound.kind = Inbound::Kind::Message;
  inbound.length = message.size();
  std::copy(message.begin(), message.end(), inbound.message.begin());
  return inbound;
}

}  // namespace

ShareDrop JudgeMessage(std::span<const std::uint8_t> message) {
  // Has to come first, since message[0] and back() below need at least one byte.
  if (message.empty()) return ShareDrop::Empty;
  if (message.size() > kMaxMessage) return ShareDrop::Oversized;
  if ((message[0] & 0xF0) != 0x80) return ShareDrop::WrongHeaderByte;
  // Its only FF is its last byte: a datagram carries one message, and
  // VISCA's parameter bytes never reach FF.
  if (message.back() != 0xFF ||
      std::find(message.begin(), message.end() - 1, 0xFF) != message.end() - 1) {
    return ShareDrop::NoTerminator;
  }
  // A header and a terminator alone ask nothing.
  if (message.size() < 3) return ShareDrop::NoTerminator;
  return ShareDrop::None;
}

Inbound ReadEncapsulated(std::span<const std::uint8_t> bytes, std::size_t size) {
  const std::optional<protocol::IpHeader> header = protocol::DecodeIpHeader(bytes);
  if (size < protocol::kIpHeaderSize || !header) return Dropped(ShareDrop::ShortHeader);
  // The size check above keeps this unsigned subtraction from wrapping.
  const std::size_t payload = size - protocol::kIpHeaderSize;
  if (header->payloadLength != payload) return Dropped(ShareDrop::LengthMismatch);
  // A datagram cut to the buffer has fewer bytes than its size says, and the subspan below would
  // reach past them.
  if (payload > kMaxMessage || bytes.size() < size) return Dropped(ShareDrop::Oversized);
  const std::span<const std::uint8_t> body = bytes.subspan(protocol::kIpHeaderSize, payload);
  switch (header->payloadType) {
    case protocol::kViscaCommandType:
    case protocol::kViscaInquiryType: {
      const ShareDrop drop = JudgeMessage(body);
      if (drop != ShareDrop::None) return Dropped(drop);
      Inbound inbound = MessageOf(body);
      inbound.sequence = header->sequence;
      return inbound;
    }
    case protocol::kControlCommandType: {
      if (body.size() != 1 || body[0] != protocol::kSequenceReset) {
        return Dropped(ShareDrop::UnknownControl);
      }
      Inbound inbound;
      inbound.kind = Inbound::Kind::Reset;
      inbound.sequence = header->sequence;
      return inbound;
    }
    default:
      return Dropped(ShareDrop::UnknownPayloadType);
  }
}

Inbound ReadRawDatagram(std::span<const std::uint8_t> bytes, std::size_t size) {
  if (size > kMaxMessage || bytes.size() < size) return Dropped(ShareDrop::Oversized);
  const std::span<const std::uint8_t> message = bytes.first(size);
  const ShareDrop drop = JudgeMessage(message);
  if (drop != ShareDrop::None) return Dropped(drop);
  return MessageOf(message);
}

Inbound StreamSplitter::Finish() {
  const std::size_t length = length_;
  const bool overflowed = overflowed_;
  length_ = 0;
  overflowed_ = false;
  // The length counts bytes that were not stored too: a run of 20 ending in FF gives 20 with only
  // 16 in pending_, so this returns before the span is built.
  if (overflowed) return Dropped(ShareDrop::Oversized);
  const std::span<const std::uint8_t> message(pending_.data(), length);
  const ShareDrop drop = JudgeMessage(message);
  if (drop != ShareDrop::None) return Dropped(drop);
  return MessageOf(message);
}

}  // namespace pelmar::share
