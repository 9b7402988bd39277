/*
 * Composes the version inquiry, recognises one, and reads what came back to it. ReadVersionReply
 * judges only the first whole message behind any leading Network Changes, and tests its header
 * before its contents, so that a message with another camera's header is not taken for this
 * camera's answer.
 */
#include "protocol/camera_version.h"

#include <algorithm>
#include <array>

#include "protocol/broadcast.h"
#include "protocol/reply_parser.h"

namespace pelmar::protocol {
namespace {

constexpr std::array<std::uint8_t, 3> kVersionTail{kInquiryCategory, 0x00, 0x02};

// High byte first: 01 02 reads as 0x0102. The caller must make sure that at + 1 is within the
// bytes.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

std::size_t BuildVersionInquiry(std::int32_t cameraAddress, MessageBuffer& out) {
  out[0] = CommandHeader(cameraAddress);
  std::copy(kVersionTail.begin(), kVersionTail.end(), out.begin() + 1);
  out[1 + kVersionTail.size()] = kTerminator;
  return 2 + kVersionTail.size();
}

bool IsVersionInquiry(std::span<const std::uint8_t> message) {
  // The two header tests together accept 81 to 87 and turn away 80 and the broadcast header 88.
  return message.size() == 2 + kVersionTail.size() && (message[0] & 0xF8) == 0x80 &&
         (message[0] & 0x07) != 0 && message.back() == kTerminator &&
         std::equal(kVersionTail.begin(), kVersionTail.end(), message.begin() + 1);
}

VersionReply ReadVersionReply(std::span<const std::uint8_t> bytes, std::int32_t cameraAddress) {
  VersionReply reply;
  std::size_t at = 0;
  while (IsNetworkChange(bytes.subspan(at))) at += kNetworkChangeLength;
  reply.offset = at;
  const std::span<const std::uint8_t> rest = bytes.subspan(at);
  const auto end = std::find(rest.begin(), rest.end(), kTerminator);
  if (end == rest.end()) return reply;  // nothing whole yet
  const std::span<const std::uint8_t> message(rest.begin(), end + 1);
  const auto header = static_cast<std::uint8_t>(ExpectedReplyHeader(cameraAddress));
  reply.status = VersionReply::Status::Other;
  if (message[0] != header) return reply;
  reply.status = VersionReply::Status::Unreadable;
  // A header followed at once by the terminator has no kind byte: message[1] would be the
  // terminator itself.
  if (message.size() < 3) return reply;
  // The message ends at its first FF, so an FF among the version bytes makes it shorter than ten
  // and leaves it Unreadable.
  if (message[1] == kInquiryCompletion && message.size() == kVersionReplyLength) {
    reply.status = VersionReply::Status::Answered;
    reply.version = {Word(message, 2), Word(message, 4), Word(message, 6), message[8]};
  } else if ((message[1] & 0xF0) == kErrorReplyKind) {
    reply.status = VersionReply::Status::Refused;
  }
  return reply;
}

}  // namespace pelmar::protocol
