/*
 * Turns logged exchanges into text for a view and for saving. TrafficLines has DecodeRecord split
 * a record into messages and makes a line of each, while TrafficAsText puts a wall-clock time in
 * front of what FormatTraceLine gives for a record. Nothing here keeps state or changes the log,
 * so the same log can be rendered again at will.
 */
#include "link/traffic_lines.h"

#include <cstdio>
#include <ctime>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"

namespace pelmar::link {
namespace {

// "2026-12-14T13:05:09.123", local time, as ISO 8601 writes it.
std::string WallClockText(std::chrono::system_clock::time_point at) {
  // The count is split into whole seconds for the calendar fields and a remainder for the
  // fraction: 1500123 ms gives second 1500 and ".123".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  // The panel is single-threaded, so the library's shared record will do.
  const std::tm local = *std::localtime(&seconds);
  // Seven ints of at most 11 characters, six separators and the terminator come to 84 bytes, so no
  // field value can cut the text.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

}  // namespace

std::string MillisecondsText(std::chrono::nanoseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                std::chrono::duration<double, std::milli>(duration).count());
  return text;
}

std::vector<TrafficLine> TrafficLines(const ExchangeRecord& record) {
  const bool reply = record.direction == Direction::Received;
  // A note went neither way on the line.
  const bool note = record.kind == MessageKind::Control &&
                    record.controlEvent == protocol::ControlEvent::OperatorNote;
  const std::span<const std::uint8_t> bytes = record.data();
  std::vector<TrafficLine> lines;
  for (const DecodedMessage& message : DecodeRecord(record)) {
    TrafficLine line;
    // A line is pushed only at the end of the loop body, so lines.empty() holds for the first
    // message both here and at the delay below.
    if (lines.empty()) {
      line.time = MillisecondsText(record.sincePortOpened);
      line.direction = note ? "" : reply ? "in" : "out";
    }
    line.hex = HexBytes(bytes.subspan(message.offset, message.length));
    line.words = message.words;
    if (reply && lines.empty() && !record.beforeExchange) {
      line.words += "  (" + MillisecondsText(record.sinceWrite) + " ms after the write)";
    }
    line.fault = message.fault;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string TrafficStatusText(const ExchangeLog& log) {
  std::string text = log.size() == 1 ? std::string("1 message held")
                                     : std::to_string(log.size()) + " messages held";
  if (log.dropped() != 0) {
    text += ", " + std::to_string(log.dropped()) + " older ones dropped (the latest " +
            std::to_string(ExchangeLog::kCapacity) + " are kept)";
  }
  return text;
}

std::string TrafficAsText(const ExchangeLog& log, std::size_t newest) {
  std::string text =
      "# wall-clock\tms since Open\tport\tout|in\texchange\tbytes\toutcome\tfault\tms from "
      "write to read\twords\n";
  // Comparing first keeps the unsigned subtraction from wrapping: with newest at 200, 500 records
  // start at index 300 and 50 records at 0.
  for (std::size_t i = log.size() > newest ? log.size() - newest : 0; i < log.size(); ++i) {
    const ExchangeRecord& record = log.at(i);
    text += WallClockText(record.wallTime);
    text += '\t';
    text += FormatTraceLine(record);
    text += '\n';
  }
  return text;
}

}  // namespace pelmar::link
