// A reply arriving in pieces, followed as fast replies follow it: whatever the
// bytes and wherever they are cut, the follower reads only what it was given,
// takes out only whole messages that answer nothing, never takes back an end,
// and ends only where the one reply walk of the bytes kept agrees.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "protocol/broadcast.h"
#include "protocol/reply_arrival.h"
#include "protocol/reply_parser.h"

namespace {

using namespace pelmar::protocol;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A message taken out is one that VISCA says answers nothing asked.
void CheckPassedOver(const std::vector<std::uint8_t>& bytes, PassedOver what) {
  if (what == PassedOver::NetworkChange) {
    Check(bytes.size() == kNetworkChangeLength && IsNetworkChange(bytes));
    return;
  }
  Check(bytes.size() == 3 || bytes.size() == 4);
  Check(bytes.back() == kTerminator);
  const std::uint8_t kind = bytes[1];
  Check(bytes.size() == 3 ? (kind >= 0x50 && kind <= 0x52) : (kind >= 0x60 && kind <= 0x62));
}

// The end agrees with the walk of the bytes kept: the step that ended it is
// one the walk takes, and nothing the walk sees contradicts it.
void CheckEnd(ReplyEnd end, const std::vector<std::uint8_t>& kept, ReplyMode mode,
              std::int32_t address) {
  const ReplyWalk walk = WalkReply(kept, mode, address);
  switch (end) {
    case ReplyEnd::None:
    case ReplyEnd::Wait:
      return;
    case ReplyEnd::Acknowledge:
      // Only an arrival made to wait for the acknowledge ends there.
      Check(false);
      return;
    case ReplyEnd::ErrorReply:
      Check(walk.stop == ReplyStop::ErrorReply);
      return;
    case ReplyEnd::Value:
      Check(mode == ReplyMode::Inquiry);
      Check(walk.stop == ReplyStop::Value || walk.stop == ReplyStop::NoValue);
      return;
    case ReplyEnd::Undefined:
      Check(walk.stop == ReplyStop::ForeignHeader || walk.stop == ReplyStop::UnknownKind);
      return;
    case ReplyEnd::Completion: {
      Check(mode == ReplyMode::Command);
      bool completed = false;
      for (const ReplySegment& segment : walk.kept()) {
        completed = completed || segment.part == ReplyPart::Completion;
      }
      Check(completed);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const ReplyMode mode = input.ConsumeBool() ? ReplyMode::Inquiry : ReplyMode::Command;
  const std::int32_t address = input.ConsumeIntegralInRange(1, 7);
  constexpr int kWidths[] = {0, 1, 2, 4};
  const int width = kWidths[input.ConsumeIntegralInRange(0, 3)];
  ReplyArrival arrival(mode, address, width);

  std::vector<std::uint8_t> received;
  ReplyEnd ended = ReplyEnd::None;
  // As the link's buffer: never more than it holds.
  while (input.remaining_bytes() > 0 && received.size() < 128) {
    const std::size_t room = 128 - received.size();
    const std::vector<std::uint8_t> piece = input.ConsumeBytes<std::uint8_t>(
        input.ConsumeIntegralInRange<std::size_t>(1, room < 16 ? room : 16));
    if (piece.empty()) break;
    received.insert(received.end(), piece.begin(), piece.end());
    for (;;) {
      // Exactly as long as what was received, so that AddressSanitizer sees
      // any read past it.
      const std::vector<std::uint8_t> looked(received);
      const ArrivalStep step = arrival.Follow(looked);
      if (ended != ReplyEnd::None) Check(step.end == ended);
      ended = step.end;
      if (step.passedOver == PassedOver::None) break;
      Check(step.length != 0 && step.offset + step.length <= received.size());
      const auto from = received.begin() + static_cast<std::ptrdiff_t>(step.offset);
      const std::vector<std::uint8_t> message(from,
                                              from + static_cast<std::ptrdiff_t>(step.length));
      CheckPassedOver(message, step.passedOver);
      received.erase(from, from + static_cast<std::ptrdiff_t>(step.length));
    }
    CheckEnd(ended, received, mode, address);
    if (ended != ReplyEnd::None && input.ConsumeBool()) break;
  }
  return 0;
}
