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
std::vector<DecodedMessage> DecodeReplies(std::span<const std::uint8_t> bytes, ReplyMode mode,
                                          int cameraAddress);
// What came back to a broadcast, as the broadcast exchange walked it; an
// empty span is "nothing within" the broadcast's wait.
std::vector<DecodedMessage> DecodeBroadcastReply(std::span<const std::uint8_t> bytes,
                                                 Broadcast which);
// The words for a broadcast written.
std::string DescribeBroadcast(Broadcast which);
// The broadcast a record's message was, if it was one.
std::optional<Broadcast> BroadcastOfKind(MessageKind kind);

// Whether a message to the camera is an inquiry, whose reply carries a value.
ReplyMode ModeOfMessage(std::span<const std::uint8_t> bytes);
// A message as the camera sees it, without knowing which row sent it.
std::string DescribeMessageToCamera(std::span<const std::uint8_t> bytes);

// The record's messages in words; a sent one names its row or button.
std::vector<DecodedMessage> DecodeRecord(const ExchangeRecord& record);

// A stable word for each outcome, for scripts.
std::string_view OutcomeKeyword(RecordOutcome outcome);

// One tab-separated line (no line end), the same for both ends of the line:
// ms since the port was opened, port, out|in, exchange, hex bytes, outcome,
// the fault mark ("!" or nothing), ms from the write to the read (replies),
// the words of its messages.
std::string FormatTraceLine(const ExchangeRecord& record);
// The camera's side of the same line shape: `direction` is as the camera's
// peer sees it, so that both logs of one exchange read alike; a reply is
// walked as an answer to a message of `mode`.
std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  ReplyMode mode, int cameraAddress);
// The same for a camera that answers several addresses or broadcasts: a
// reply is walked as the answer to the message `answered` (the one received
// before it), with the address that message went to.
std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  std::span<const std::uint8_t> answered);
// The line that stands where `count` records left the log before they were
// written out.
std::string LostRecordsLine(std::uint64_t count);

// Control characters (tabs above all) as escapes, so a text keeps its column.
std::string EscapeControls(std::string_view text);

}  // namespace pelmar::link
