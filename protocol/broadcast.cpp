/*
 * Composes the two broadcasts and judges what has come back to one from a buffer that may still be
 * filling. WalkBroadcastReply passes over whole Network Changes, then matches the rest against the
 * expected reply as far as it goes, so that wrong bytes are told from missing ones before the
 * length is looked at. No state is kept between calls: each walk begins again at the first byte.
 */
#include "protocol/broadcast.h"

#include <algorithm>
#include <array>

namespace pelmar::protocol {
namespace {

constexpr std::array<std::uint8_t, 4> kAddressSet{kBroadcastHeader, kAddressSetKind, 0x01,
                                                  kTerminator};
constexpr std::array<std::uint8_t, 5> kInterfaceClear{kBroadcastHeader, 0x01, 0x00, 0x01,
                                                      kTerminator};

// Whether the bytes from the start of an Address Set reply match it so far.
// The number that comes back is one more than the cameras that took an
// address: 01 is still a reply (the message came straight back, and no
// camera took an address), above 08 is more than a chain can address.
bool AddressSetSoFar(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && i < kAddressSetLength; ++i) {
    const std::uint8_t b = bytes[i];
    // Only the third byte may differ from what was sent: 88 30 08 FF fits, from a chain of seven,
    // and 88 30 09 FF does not.
    const bool fits = i == 2 ? b >= 0x01 && b <= kMaxChainCameras + 1 : b == kAddressSet[i];
    if (!fits) return false;
  }
  return true;
}

// Empty input and any correct beginning match too; the caller compares lengths to tell a part from
// the whole.
bool InterfaceClearSoFar(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), kInterfaceClear.size());
  return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                    kInterfaceClear.begin());
}

}  // namespace

std::size_t BuildBroadcast(Broadcast which, MessageBuffer& out) {
  if (which == Broadcast::AddressSet) {
    std::copy(kAddressSet.begin(), kAddressSet.end(), out.begin());
    return kAddressSet.size();
  }
  std::copy(kInterfaceClear.begin(), kInterfaceClear.end(), out.begin());
  return kInterfaceClear.size();
}

// Compares with the messages as they are sent, so an Address Set that has come round changed, such
// as 88 30 03 FF, gives nullopt.
std::optional<Broadcast> BroadcastOf(std::span<const std::uint8_t> message) {
  if (std::ranges::equal(message, kAddressSet)) return Broadcast::AddressSet;
  if (std::ranges::equal(message, kInterfaceClear)) return Broadcast::InterfaceClear;
  return std::nullopt;
}

bool IsReplyHeader(std::uint8_t byte) {
  // The low four bits must be zero, which keeps out the terminator FF as well as the broadcast
  // header 88.
  return byte >= 0x90 && (byte & 0x0F) == 0;
}

bool IsNetworkChange(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kNetworkChangeLength && IsReplyHeader(bytes[0]) &&
         bytes[1] == kNetworkChangeKind && bytes[2] == kTerminator;
}

std::size_t FindNetworkChange(std::span<const std::uint8_t> bytes, std::size_t from) {
  for (std::size_t at = from; at < bytes.size(); ++at) {
    // Looks at the byte before `at` even when that lies before `from`, so a search resumed in the
    // middle of a message does not take its next byte for a start.
    const bool messageStart = at == 0 || bytes[at - 1] == kTerminator;
    if (messageStart && IsNetworkChange(bytes.subspan(at))) return at;
  }
  return bytes.size();
}

BroadcastReply WalkBroadcastReply(std::span<const std::uint8_t> bytes, Broadcast which) {
  BroadcastReply reply;
  std::size_t p = 0;
  for (;;) {
    reply.offset = p;
    const std::span<const std::uint8_t> rest = bytes.subspan(p);
    if (rest.empty()) return reply;  // Incomplete
    if (IsNetworkChange(rest)) {
      ++reply.networkChanges;
      p += kNetworkChangeLength;
      continue;
    }
    // A Network Change still arriving.
    if (IsReplyHeader(rest[0]) && rest.size() < kNetworkChangeLength &&
        (rest.size() < 2 || rest[1] == kNetworkChangeKind)) {
      // A lone 90 or 90 38 stays Incomplete, with `offset` at the 90; 90 50 goes on to the match
      // below and ends as NotTheReply.
      return reply;
    }
    break;
  }
  const std::span<const std::uint8_t> rest = bytes.subspan(p);
  const bool addressSet = which == Broadcast::AddressSet;
  const std::size_t whole = addressSet ? kAddressSetLength : kInterfaceClear.size();
  if (!(addressSet ? AddressSetSoFar(rest) : InterfaceClearSoFar(rest))) {
    reply.status = BroadcastReplyStatus::NotTheReply;
    return reply;
  }
  if (rest.size() < whole) return reply;  // Incomplete
  // Bytes behind the reply are not judged; they begin at offset + length.
  reply.length = whole;
  // 88 30 04 FF gives 4 - 1 = 3 cameras, and 88 30 01 FF gives 0, which the status below turns
  // into NoneAddressed.
  if (addressSet) reply.cameras = rest[2] - 1;
  reply.status = addressSet && reply.cameras == 0 ? BroadcastReplyStatus::NoneAddressed
                                                  : BroadcastReplyStatus::Answered;
  return reply;
}

}  // namespace pelmar::protocol
