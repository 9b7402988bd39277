// Reply bytes in both modes and at every camera address: the walk must never
// read beyond what was received and may show only the messages it knows.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/reply_parser.h"

namespace {

class CheckingSink : public pelmar::model::MessageSink {
 public:
  void ShowMessage(std::string_view text, pelmar::model::Caption caption,
                   pelmar::model::MessageIcon) override {
    if (!caption || *caption != "Error") __builtin_trap();
    if (text != "Undefined VISCA reply" && text.rfind("VISCA error response\n", 0) != 0) {
      __builtin_trap();
    }
    if (++count > 1) __builtin_trap();  // the walk ends at its first message
  }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::int32_t address;
  std::memcpy(&address, data, sizeof address);
  const auto mode =
      (data[4] & 1) ? pelmar::protocol::ReplyMode::Inquiry : pelmar::protocol::ReplyMode::Command;
  // A copy of exactly the received length, so that AddressSanitizer sees any
  // read past it.
  const std::vector<std::uint8_t> reply(data + 5, data + size);
  if (reply.empty()) return 0;
  CheckingSink sink;
  const std::uint16_t value = pelmar::protocol::ParseReply(reply, mode, address, sink);
  if (mode == pelmar::protocol::ReplyMode::Command && value != 0) __builtin_trap();
  return 0;
}
