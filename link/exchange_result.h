#pragma once

// What an exchange gives back, in the part its message's answer form reads.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/camera_version.h"
#include "protocol/reply_parser.h"

namespace pelmar::link {

// What came back to a broadcast.
struct BroadcastResult {
  enum class Outcome : std::uint8_t {
    Answered,       // the broadcast came back round the chain
    NoneAddressed,  // the Address Set came back as it went: no camera took an address
    NetworkChange,  // only Network Changes came back within the wait: the chain changed
    NoAnswer,       // nothing came back within the wait
    NotTheReply,    // bytes came back, but not the broadcast's reply (or only part of it)
  };
  Outcome outcome = Outcome::NoAnswer;
  int cameras = 0;  // an Address Set answered: how many cameras took an address
  // Everything read, in the link's receive buffer: good until the next exchange.
  std::span<const std::uint8_t> bytes;
};

// What came back to a version inquiry.
struct VersionResult {
  protocol::VersionReply::Status status = protocol::VersionReply::Status::Incomplete;
  protocol::CameraVersion version;  // when Answered
  // Everything read, in the link's receive buffer: good until the next exchange.
  std::span<const std::uint8_t> bytes;
  // From the inquiry's leaving the line until its reply was whole, or until
  // the reading stopped when it never was.
  std::chrono::milliseconds replyTime{0};
  bool answered() const { return status == protocol::VersionReply::Status::Answered; }
  // Whether the camera asked answered at all, its version read or not.
  bool cameraAnswered() const {
    return answered() || status == protocol::VersionReply::Status::Refused ||
           status == protocol::VersionReply::Status::Unreadable;
  }
};

// What came back to any message, in the part its answer form reads: a
// command's or an inquiry's reply walked, a broadcast's, a version reply.
struct ExchangeResult {
  // A command's or an inquiry's reply as judged; none when nothing came or
  // nothing was judged.
  std::optional<protocol::ReplyWalk> walk;
  BroadcastResult broadcast;  // a RoundTrip's
  VersionResult version;      // a Version's
  // An inquiry's value, 0 when there was none.
  std::uint16_t value() const { return walk ? walk->value : 0; }
};

}  // namespace pelmar::link
