/*
 * Reads a signed decimal through one shared scan, which gives the number and where its digits
 * stop; the two parsers differ in whether they check what follows.
 */
#include "model/decimal_text.h"

#include <limits>

namespace pelmar::model {
namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

struct Scanned {
  std::optional<std::int32_t> value;
  std::size_t end = 0;  // where the digits stop
};

Scanned ScanDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return {};
  std::int64_t value = 0;
  // One above the largest 32-bit value, so that -2147483648 can be reached; a positive result is
  // capped one lower.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Clamping at each digit keeps the 64-bit product from overflowing, however long the number.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return {static_cast<std::int32_t>(-value), i};
  return {static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1)), i};
}

}  // namespace

std::optional<std::int32_t> ParseLeadingDecimal(std::string_view text) {
  return ScanDecimal(text).value;
}

std::optional<std::int32_t> ParseWholeDecimal(std::string_view text) {
  // Without a number the end is 0, so blank text passes the loop and still gives nothing.
  const Scanned scanned = ScanDecimal(text);
  for (std::size_t i = scanned.end; i < text.size(); ++i) {
    if (!IsSpace(text[i])) return std::nullopt;
  }
  return scanned.value;
}

}  // namespace pelmar::model
