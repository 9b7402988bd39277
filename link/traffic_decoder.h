#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/exchange_log.h"
#include "protocol/broadcast.h"
#include "protocol/reply_parser.h"

namespace pelmar::link {

// One message of a record in words: a sent message, one reply, bytes that
// belong to no message, or the absence of any reply.
struct DecodedMessage {
  std::size_t offset = 0;  // into the record's bytes
  std::size_t length = 0;
  std::string words;
  // An error reply, bytes the reply walk stopped at or did not reach,
  // silence, a dropped datagram, a failed write.
  bool fault = false;
};

// The mark of a line that holds a fault, in the trace and the traffic view.
inline constexpr std::string_view kFaultMark = "!";

// "81 01 04 00 02 FF"
std::string HexBytes(std::span<const std::uint8_t> bytes);

// The replies in bytes a camera at `cameraAddress` sent in answer to a
// message of `mode`, as the link's reply walk took them in, then the bytes
// where it stopped; an empty span is "nothing within 100 ms".
std::vector<DecodedMessage> DecodeReplies(std::span<const std::uint8_t> bytes,
                                          protocol::ReplyMode mode, int cameraAddress);
// What came back to a broadcast, as the broadcast exchange walked it; an
// empty span is "nothing within" the broadcast's `wait`.
std::vector<DecodedMessage> DecodeBroadcastReply(
    std::span<const std::uint8_t> bytes, protocol::Broadcast which,
    std::chrono::milliseconds wait = protocol::kBroadcastWait);
// What came back to a version inquiry to `cameraAddress`; silence is no
// fault, as a search asks addresses where no camera may be.
std::vector<DecodedMessage> DecodeVersionReply(std::span<const std::uint8_t> bytes,
                                               int cameraAddress);
// The words for a broadcast written.
std::string DescribeBroadcast(protocol::Broadcast which);
// The broadcast a record's message was, if it was one.
std::optional<protocol::Broadcast> BroadcastOfKind(MessageKind kind);

// Whether a message to the camera is an inquiry, whose reply carries a value.
protocol::ReplyMode ModeOfMessage(std::span<const std::uint8_t> bytes);
// A message as the camera sees it, without knowing which row sent it.
std::string DescribeMessageToCamera(std::span<const std::uint8_t> bytes);

// Whether any of the messages holds a fault.
bool AnyFault(const std::vector<DecodedMessage>& messages);

// The record's messages in words; a sent one is named as its kind names it
// (its row or button, or the message's own name).
std::vector<DecodedMessage> DecodeRecord(const ExchangeRecord& record);

}  // namespace pelmar::link
