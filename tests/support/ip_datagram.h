#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/visca_over_ip.h"

namespace pelmar::testing {

// A VISCA-over-IP datagram as a controller or a camera sends it: the 8-byte
// header, encoded by the protocol's own rule, then the payload.
inline std::vector<std::uint8_t> Datagram(const protocol::IpHeader& header,
                                          std::span<const std::uint8_t> payload) {
  const protocol::IpHeaderBytes h = protocol::EncodeIpHeader(header);
  // Sized first and filled in place: GCC 12 warns falsely of an insert into
  // a vector of eight.
  std::vector<std::uint8_t> datagram(h.size() + payload.size());
  std::copy(h.begin(), h.end(), datagram.begin());
  std::copy(payload.begin(), payload.end(), datagram.begin() + protocol::kIpHeaderSize);
  return datagram;
}

// `payload` under a header of `type` and `sequence` whose length says what
// the payload holds, or `lengthOffset` bytes more (a header that lies).
inline std::vector<std::uint8_t> Encapsulated(std::uint16_t type,
                                              const std::vector<std::uint8_t>& payload,
                                              std::uint32_t sequence, int lengthOffset = 0) {
  const auto length = static_cast<std::uint16_t>(static_cast<int>(payload.size()) + lengthOffset);
  return Datagram({type, length, sequence}, payload);
}

// A camera's reply to the message sent with `sequence`.
inline std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& reply,
                                       std::uint32_t sequence) {
  return Encapsulated(protocol::kViscaReplyType, reply, sequence);
}

}  // namespace pelmar::testing
