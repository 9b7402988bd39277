#include "ui/qt/panel_text.h"

#include <cstddef>

#include "model/command_slot.h"

namespace pelmar::app {
namespace {

// The length of the UTF-8 sequence that a lead byte starts; 0 for a byte that
// starts none (a continuation byte, an overlong lead, or past U+10FFFF).
int SequenceLength(unsigned char lead) {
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

struct Utf8Scan {
  std::size_t wholeBytes;  // leading bytes that form whole UTF-8 characters
  bool cutAtEnd;           // the rest is the start of a character the text's end cut
};

Utf8Scan ScanUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto length = static_cast<std::size_t>(SequenceLength(lead));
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

}  // namespace

QString PanelTextToQString(std::string_view text) {
  const Utf8Scan scan = ScanUtf8(text);
  if (scan.wholeBytes == text.size()) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  // Only the loader's cut can split a character, and it leaves exactly 15
  // bytes; a shorter text ending in a lead byte is a code page's letter
  // ("caf\xE9"), which Latin-1 shows whole.
  constexpr std::size_t kCutLength = model::kTextCapacity - 1;
  if (scan.cutAtEnd && text.size() == kCutLength) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(scan.wholeBytes));
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string QStringToPanelText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace pelmar::app
