#pragma once

// The ways a camera can answer an exchange, and the box each one puts in
// front of the operator: written once, so the link, the panel, the device
// faults and the fast replies cannot come to disagree about them. Each of
// those tests walks the rows marked for it with assertions of its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/message_sink.h"
#include "protocol/reply_arrival.h"
#include "sim/camera_logic.h"
#include "support/recorded_message.h"

namespace pelmar::testing {

// Which tests walk a row.
enum ReplyMoodUse : unsigned {
  kLinkMood = 1u << 0,         // a command on the link, on the pty
  kPanelMood = 1u << 1,        // a command button pressed, on every transport
  kDeviceFaultMood = 1u << 2,  // a command button, then a clean exchange after it
  kFastReplyMood = 1u << 3,    // a command and an inquiry, with and without fast replies
};

struct ReplyMood {
  const char* what = nullptr;
  sim::ReplyStyle style = sim::ReplyStyle::Normal;
  // Late and Split: how long the answer is held back. Unset: the camera's
  // default, as a behaviour written with its style alone has. Each test lets
  // this much pass after the exchange, for whatever was still coming.
  std::optional<std::chrono::milliseconds> delay = std::nullopt;
  std::uint8_t errorCode = 0;  // ErrorReply; 0: the camera's default
  const char* box = nullptr;   // the box's text; nullptr: no box at all
  model::MessageIcon icon = model::MessageIcon::Error;
  unsigned uses = 0;  // ReplyMoodUse bits
  // The bytes the panel's link reads back after the fixed wait for a
  // command (on the network the payloads only); rows the panel walks.
  std::vector<std::uint8_t> readBack = {};
  // What ends a command and an inquiry reading their reply as it arrives;
  // rows the fast replies walk.
  protocol::ReplyEnd commandEnd = protocol::ReplyEnd::None;
  protocol::ReplyEnd inquiryEnd = protocol::ReplyEnd::None;

  sim::Behaviour behaviour() const {
    sim::Behaviour b;
    b.style = style;
    if (delay) b.delay = *delay;
    if (errorCode != 0) b.errorCode = errorCode;
    return b;
  }
  // The boxes one exchange shows: none or one.
  std::vector<RecordedMessage> boxes() const {
    if (box == nullptr) return {};
    return {{box, "Error", icon}};
  }
};

inline constexpr const char* kNoResponseText = "No VISCA response message";
inline constexpr const char* kUndefinedReplyText = "Undefined VISCA reply";

inline const ReplyMood kReplyMoods[] = {
    {.what = "acknowledge and completion",
     .style = sim::ReplyStyle::Normal,
     .uses = kPanelMood,
     .readBack = {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
    {.what = "silence",
     .style = sim::ReplyStyle::Silent,
     .box = kNoResponseText,
     .uses = kLinkMood | kPanelMood | kFastReplyMood,
     .commandEnd = protocol::ReplyEnd::Wait,
     .inquiryEnd = protocol::ReplyEnd::Wait},
    {.what = "an answer after the wait",
     .style = sim::ReplyStyle::Late,
     .delay = std::chrono::milliseconds(250),
     .box = kNoResponseText,
     .uses = kLinkMood | kPanelMood},
    {.what = "an answer a little after the wait",
     .style = sim::ReplyStyle::Late,
     .delay = std::chrono::milliseconds(150),
     .box = kNoResponseText,
     .uses = kDeviceFaultMood},
    {.what = "syntax error",
     .style = sim::ReplyStyle::ErrorReply,
     .delay = std::chrono::milliseconds(0),
     .errorCode = 0x02,
     .box = "VISCA error response\nSyntax Error",
     .icon = model::MessageIcon::Warning,
     .uses = kLinkMood | kPanelMood,
     .readBack = {0x90, 0x60, 0x02, 0xFF}},
    {.what = "buffer full",
     .style = sim::ReplyStyle::ErrorReply,
     .delay = std::chrono::milliseconds(0),
     .errorCode = 0x03,
     .box = "VISCA error response\nCommand buffer ful)",
     .icon = model::MessageIcon::Warning,
     .uses = kPanelMood | kDeviceFaultMood,
     .readBack = {0x90, 0x60, 0x03, 0xFF}},
    {.what = "not executable",
     .style = sim::ReplyStyle::ErrorReply,
     .delay = std::chrono::milliseconds(0),
     .errorCode = 0x41,
     .box = "VISCA error response\nCommand not executable in current mode",
     .icon = model::MessageIcon::Warning,
     .uses = kLinkMood | kPanelMood | kFastReplyMood,
     .readBack = {0x90, 0x60, 0x41, 0xFF},
     .commandEnd = protocol::ReplyEnd::ErrorReply,
     .inquiryEnd = protocol::ReplyEnd::ErrorReply},
    {.what = "another address's header",
     .style = sim::ReplyStyle::ForeignHeader,
     .box = kUndefinedReplyText,
     .uses = kLinkMood | kPanelMood | kFastReplyMood,
     .readBack = {0xA0, 0x41, 0xFF, 0xA0, 0x51, 0xFF},
     .commandEnd = protocol::ReplyEnd::Undefined,
     .inquiryEnd = protocol::ReplyEnd::Undefined},
    {.what = "acknowledge only",
     .style = sim::ReplyStyle::AckOnly,
     .uses = kLinkMood | kPanelMood | kFastReplyMood,
     .readBack = {0x90, 0x41, 0xFF},
     .commandEnd = protocol::ReplyEnd::Wait,
     .inquiryEnd = protocol::ReplyEnd::Wait},
    {.what = "more than 128 bytes",
     .style = sim::ReplyStyle::Flood,
     .uses = kLinkMood | kDeviceFaultMood},
    {.what = "split, both halves in time",
     .style = sim::ReplyStyle::Split,
     .delay = std::chrono::milliseconds(20),
     .uses = kDeviceFaultMood},
    {.what = "split across reads: acknowledge in time",
     .style = sim::ReplyStyle::Split,
     .delay = std::chrono::milliseconds(150),
     .uses = kDeviceFaultMood},
    {.what = "answered twice", .style = sim::ReplyStyle::Twice, .uses = kDeviceFaultMood},
};

// The rows one test walks, in the table's order.
inline std::vector<const ReplyMood*> ReplyMoodsFor(ReplyMoodUse use) {
  std::vector<const ReplyMood*> rows;
  for (const ReplyMood& mood : kReplyMoods)
    if ((mood.uses & use) != 0) rows.push_back(&mood);
  return rows;
}

}  // namespace pelmar::testing
