#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pelmar::protocol {

// Why a port would not hand on input it received. Only a network port drops
// anything: on a line every byte belongs to the exchange.
enum class DropReason : std::uint8_t {
  None,
  OtherSender,       // a datagram from an address that is not the camera's
  ShortHeader,       // a datagram shorter than the 8-byte header
  LengthMismatch,    // the header's payload length is not the datagram's
  OtherPayloadType,  // anything but a VISCA reply
  OtherSequence,     // a reply to another message than the latest sent
};

// Why a shared camera did not pass on what a controller sent it (the share
// server judges; the trace words it).
enum class ShareDrop : std::uint8_t {
  None,
  ShortHeader,         // a datagram shorter than the 8-byte header
  LengthMismatch,      // the header's payload length is not what followed it
  Oversized,           // a message longer than 16 bytes
  Empty,               // no message at all
  NoTerminator,        // a message that does not end in FF (or holds more than one)
  WrongHeaderByte,     // a message whose first byte is not 8x
  UnknownPayloadType,  // neither a VISCA command, inquiry nor control command
  UnknownControl,      // a control command other than the sequence reset
  NotAllowed,          // from a controller no --share-allow names
  QueueFull,           // the controller's turns or all turns are taken: "command buffer full"
  LineGone,            // the shared line's device is gone: no camera to pass it to
};

// The trace's words for a drop: "short header", "length mismatch", ...
std::string_view ShareDropWord(ShareDrop drop);

struct DroppedInput {
  std::span<const std::uint8_t> bytes;  // as received, header included, cut to what was kept
  DropReason reason = DropReason::None;
  std::string_view sender;             // "127.0.0.1:52381", "[::1]:52381"
  std::uint32_t expectedSequence = 0;  // the latest message's, for OtherSequence
};

// What a port does on its own, beside the exchanges: a network port at
// "Open" and when it connects again, a serial port when its device comes and goes.
enum class ControlEvent : std::uint8_t {
  ResetSent,      // the sequence reset, to one of the addresses a name gave
  ResetAnswered,  // a control reply: the camera counts anew
  ResetRefused,   // a control reply that reports an error
  CameraChosen,   // the address the port talks to from now on
  // The bare datagram form at "Open", behind a name of several addresses:
  VersionAsked,     // the version inquiry, to one address after another, to find the camera
  VersionAnswered,  // a datagram from the address asked: the camera is there
  PortGone,         // a serial port's device went away, and the port was closed
  PortBack,         // that device came back, and the port was opened again
  Reconnected,      // a stream the camera had ended, connected again at the next action
  // What the operator did that sends nothing (a report saved, sharing
  // started or stopped), said in the traffic because no box says it.
  OperatorNote,
};

struct ControlNote {
  ControlEvent event = ControlEvent::ResetSent;
  std::span<const std::uint8_t> bytes;  // the datagram, header included
  std::string_view address;             // to or from, as in DroppedInput
  std::uint8_t addressCount = 1;        // CameraChosen: how many the name gave
  bool answered = true;                 // CameraChosen: false when none answered
};

}  // namespace pelmar::protocol
