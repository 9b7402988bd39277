#include "protocol/reply_parser.h"

#include <array>
#include <cstring>
#include <string_view>

namespace pelmar::link {
namespace {

constexpr std::string_view kUndefinedReply = "Undefined VISCA reply";

}  // namespace

std::string_view ErrorCodeText(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "Message length error (>14 bytes)";
    case 0x02:
      return "Syntax Error";
    case 0x03:
      return "Command buffer ful)";  // kept word for word on purpose: do not "fix"
    case 0x04:
      return "Command cancelled";
    case 0x05:
      return "No socket (to be cancelled)";
    case 0x41:
      return "Command not executable in current mode";
    default:
      return "Don't know";
  }
}

std::uint16_t AssembleValue(std::span<const std::uint8_t> payload) {
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    value = static_cast<std::uint16_t>(value + payload[i]);
    if (i + 1 < payload.size()) value = static_cast<std::uint16_t>(value * 16);
  }
  return value;
}

namespace {

void ShowErrorReply(std::uint8_t code, model::MessageSink& messages) {
  constexpr std::string_view kPrefix = "VISCA error response\n";
  const std::string_view detail = ErrorCodeText(code);
  // Composed in place: reply handling allocates nothing.
  std::array<char, 96> text{};
  std::memcpy(text.data(), kPrefix.data(), kPrefix.size());
  std::memcpy(text.data() + kPrefix.size(), detail.data(), detail.size());
  messages.ShowMessage(std::string_view(text.data(), kPrefix.size() + detail.size()),
                       model::kErrorCaption, model::MessageIcon::Warning);
}

}  // namespace

ReplyWalk WalkReply(std::span<const std::uint8_t> bytes, ReplyMode mode, std::int32_t cameraAddress,
                    model::MessageSink& messages) {
  constexpr ReplyWalk kUnrecognised{0, ReplyOutcome::Unrecognised};
  const int header = ExpectedReplyHeader(cameraAddress);
  std::size_t p = 0;
  std::ptrdiff_t remaining = static_cast<std::ptrdiff_t>(bytes.size());
  while (remaining > 0) {
    if (bytes[p] != header) {
      messages.ShowMessage(kUndefinedReply, model::kErrorCaption, model::MessageIcon::Error);
      return {0, ReplyOutcome::ForeignHeader};
    }
    if (remaining < 2) return kUnrecognised;
    const std::uint8_t kind = bytes[p + 1];
    const bool acknowledge = kind == 0x41 || kind == 0x42;
    const bool completion = kind >= 0x50 && kind <= 0x52;
    const bool error = kind >= 0x60 && kind <= 0x62;
    if (completion && mode == ReplyMode::Inquiry) {
      // Everything after the kind byte but the last received byte, which is
      // taken as the terminator whatever it holds.
      const std::ptrdiff_t payload = remaining - 3;
      if (payload <= 0) return kUnrecognised;
      return {AssembleValue(bytes.subspan(p + 2, static_cast<std::size_t>(payload))),
              ReplyOutcome::Value};
    }
    if (error) {
      if (remaining < 3) return kUnrecognised;
      ShowErrorReply(bytes[p + 2], messages);
      return {0, ReplyOutcome::ErrorReply};
    }
    if (!acknowledge && !completion) return kUnrecognised;
    p += 3;
    remaining -= 3;
  }
  return {};
}

}  // namespace pelmar::link
