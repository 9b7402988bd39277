#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmar::model {

// The decimal integer at the start of a box's text: leading white space and a
// sign allowed, ending at the first non-digit. Nothing when the text does not
// begin with a number. Values beyond 32 bits saturate.
std::optional<std::int32_t> ParseLeadingDecimal(std::string_view text);

// The same number where the text holds nothing else but white space around
// it: "96OO" is a typo, not 96.
std::optional<std::int32_t> ParseWholeDecimal(std::string_view text);

}  // namespace pelmar::model
