#pragma once

#include <cstdint>
#include <string_view>

namespace pelmar::model {

// Reads a numeric column the way the command file defines it: leading white
// space, an optional sign, in base 16 an optional 0x/0X prefix, then digits of
// the base up to the first other character. No digits read as 0; a minus sign
// negates in two's complement. Callers cut the result to the column's width.
// Columns hold at most seven characters, so the sum cannot overflow.
std::uint32_t ReadNumber(std::string_view column, int base);

// Whether something other than white space follows the digits ReadNumber
// reads, so that the column says more than the number taken from it: "4G"
// reads as 4 in base 16. An empty column reads as 0 and ends nowhere early.
bool NumberEndsEarly(std::string_view column, int base);

}  // namespace pelmar::model
