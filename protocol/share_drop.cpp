/*
 * Maps a ShareDrop value to a short lower-case phrase; the views point at string literals, so they
 * stay valid for the whole run.
 */
#include "protocol/drop_reason.h"

namespace pelmar::protocol {

std::string_view ShareDropWord(ShareDrop drop) {
  switch (drop) {
    case ShareDrop::None:
      // Empty, so no drop reads as no words.
      return {};
    case ShareDrop::ShortHeader:
      return "short header";
    case ShareDrop::LengthMismatch:
      return "length mismatch";
    case ShareDrop::Oversized:
      return "oversized";
    case ShareDrop::Empty:
      return "empty";
    case ShareDrop::NoTerminator:
      return "no terminator";
    case ShareDrop::WrongHeaderByte:
      return "wrong header byte";
    case ShareDrop::UnknownPayloadType:
      return "unknown payload type";
    case ShareDrop::UnknownControl:
      return "unknown control command";
    case ShareDrop::NotAllowed:
      return "controller not allowed";
    case ShareDrop::QueueFull:
      return "queue full";
    case ShareDrop::LineGone:
      return "line gone";
  }
  // Reached by a value no case names; without this return, running off the end would be undefined
  // behaviour.
  return {};
}

}  // namespace pelmar::protocol
