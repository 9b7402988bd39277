/*
 * Scans a numeric column once for both its value and its stopping point, so that reading a number
 * and checking for leftover text follow the same rules.
 */
#include "model/number_column.h"

namespace pelmar::model {
namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above both base 10 and base 16, so a character that is no digit ends the scan.
  return 99;
}

// Where ReadNumber stops: after the digits of the base, past white space,
// a sign and a 0x prefix.
struct Scan {
  std::uint32_t value = 0;
  std::size_t end = 0;
};

Scan ScanNumber(std::string_view column, int base) {
  std::size_t i = 0;
  while (i < column.size() && IsSpace(column[i])) ++i;
  bool negative = false;
  if (i < column.size() && (column[i] == '+' || column[i] == '-')) {
    negative = column[i] == '-';
    ++i;
  }
  // The prefix is skipped even when no digit follows: "0x" reads as 0 and ends at the column's
  // end.
  if (base == 16 && i + 1 < column.size() && column[i] == '0' &&
      (column[i + 1] == 'x' || column[i + 1] == 'X')) {
    i += 2;
  }
  std::uint32_t value = 0;
  for (; i < column.size(); ++i) {
    const int digit = DigitValue(column[i]);
    if (digit >= base) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  // "-1" gives 0xFFFFFFFF, which becomes 0xFF when cut to one byte.
  return {negative ? 0u - value : value, i};
}

}  // namespace

std::uint32_t ReadNumber(std::string_view column, int base) {
  return ScanNumber(column, base).value;
}

bool NumberEndsEarly(std::string_view column, int base) {
  // "1 2" reads as 1, and the 2 behind the blank makes this true.
  for (std::size_t i = ScanNumber(column, base).end; i < column.size(); ++i) {
    if (!IsSpace(column[i])) return true;
  }
  return false;
}

}  // namespace pelmar::model
