#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/visca_message.h"

namespace pelmar::protocol {

// What a camera says of itself when asked 8x 09 00 02 FF: it changes nothing
// in the camera, which makes it the one inquiry every camera can be sent
// while looking for it.
struct CameraVersion {
  std::uint16_t vendor = 0;
  std::uint16_t model = 0;
  std::uint16_t rom = 0;
  std::uint8_t sockets = 0;

  bool operator==(const CameraVersion&) const = default;
};

// y0 50 GG GG HH HH JJ JJ KK FF: the header, the kind, seven bytes, the end.
inline constexpr std::size_t kVersionReplyLength = 10;

// Composes 8x 09 00 02 FF for a camera at `cameraAddress` (1 to 7) into
// `out`; gives its length, 5.
std::size_t BuildVersionInquiry(std::int32_t cameraAddress, MessageBuffer& out);
// Whether a whole message is a version inquiry.
bool IsVersionInquiry(std::span<const std::uint8_t> message);

// What came back to a version inquiry so far.
struct VersionReply {
  enum class Status : std::uint8_t {
    Incomplete,  // nothing yet, Network Changes, or part of a message
    Answered,    // the camera's version reply, in `version`
    Refused,     // an error reply from the camera
    Unreadable,  // another message with the camera's header: it is there, its version is not
    Other,       // a whole message from another camera, or noise
  };
  Status status = Status::Incomplete;
  CameraVersion version;
  std::size_t offset = 0;  // where the reply, or what is no reply, starts
};

// Walks what came back from a camera at `cameraAddress`: Network Changes in
// front are passed over, as a camera just powered up sends one before it
// answers anything.
VersionReply ReadVersionReply(std::span<const std::uint8_t> bytes, std::int32_t cameraAddress);

}  // namespace pelmar::protocol
