#include "model/text_encoding.h"

namespace pelmar::model {
namespace {

// The length of the UTF-8 sequence that a lead byte starts; 0 for a byte that
// starts none (a continuation byte, an overlong lead, or past U+10FFFF).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte of a sequence is narrowed for some leads, which rules out
// overlong forms, surrogates and code points past U+10FFFF.
bool FitsAfterLead(unsigned char lead, unsigned char second) {
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return second >= low && second <= high;
}

}  // namespace

Utf8Scan ScanUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = SequenceLength(lead);
    if (length == 0) return {i, false};
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == text.size()) return {i, true};
      const auto next = static_cast<unsigned char>(text[i + k]);
      const bool fits = k == 1 ? FitsAfterLead(lead, next) : next >= 0x80 && next <= 0xBF;
      if (!fits) return {i, false};
    }
    i += length;
  }
  return {i, false};
}

bool IsUtf8Line(std::string_view line, bool tailCut) {
  const Utf8Scan scan = ScanUtf8(line);
  return scan.wholeBytes == line.size() || (tailCut && scan.cutAtEnd);
}

std::string ToUtf8(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) {
    const Utf8Scan scan = ScanUtf8(text);
    return std::string(text.substr(0, scan.cutAtEnd ? scan.wholeBytes : text.size()));
  }
  std::string utf8;
  utf8.reserve(2 * text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t length = limit;
  // Back to the first byte of the character the limit falls in.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace pelmar::model
