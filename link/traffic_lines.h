#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "link/exchange_log.h"

namespace pelmar::link {

// One line of a traffic view: one message of a record, as every window shows
// it. Only a record's first line carries its time and direction.
struct TrafficLine {
  std::string time;       // ms since the port was opened, "12.3"
  std::string direction;  // "out" or "in"
  std::string hex;        // "81 01 04 00 02 FF"
  std::string words;      // the message in words; a reply's first line adds its delay
  bool fault = false;     // shown with "!" and in red
};

std::vector<TrafficLine> TrafficLines(const ExchangeRecord& record);

// "12 messages held", with how many older ones the ring dropped.
std::string TrafficStatusText(const ExchangeLog& log);

// "12.3"
std::string MillisecondsText(std::chrono::nanoseconds duration);

// What "Save as Text" writes: a header line, then every record held with its
// wall-clock time (local, ISO 8601 with milliseconds) before the trace line;
// the camera report keeps only the newest `newest` records.
std::string TrafficAsText(const ExchangeLog& log,
                          std::size_t newest = std::numeric_limits<std::size_t>::max());

}  // namespace pelmar::link
