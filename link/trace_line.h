#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/exchange_log.h"
#include "protocol/reply_parser.h"

namespace pelmar::link {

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
                                  protocol::ReplyMode mode, int cameraAddress);
// The same for a camera that answers several addresses or broadcasts: a
// reply is walked as the answer to the message `answered` (the one received
// before it), with the address that message went to.
std::string FormatCameraTraceLine(std::chrono::nanoseconds sinceStart, std::string_view port,
                                  Direction direction, std::span<const std::uint8_t> bytes,
                                  std::span<const std::uint8_t> answered);
// The line that stands where `count` records left the log before they were
// written out.
std::string LostRecordsLine(std::uint64_t count);

}  // namespace pelmar::link
