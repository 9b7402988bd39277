/*
 * Builds the messages that drive the head and the lens, use the preset memories and ask for the
 * lens positions. The public functions pack their arguments into body bytes, zoom and focus drives
 * by way of LensVariable, and Compose puts header and terminator round them and fills in the
 * record's fields. Pan and tilt speeds go into the message as given, without a range check.
 */
#include "protocol/camera_moves.h"

#include <initializer_list>

namespace pelmar::protocol {
namespace {

constexpr std::uint8_t kCommandCategory = 0x01;
constexpr std::uint8_t kCameraGroup = 0x04;
constexpr std::uint8_t kPanTiltGroup = 0x06;
// A position's value comes in four digits.
constexpr int kPositionWidth = 4;

// A message of `kind` of header, `body` and terminator.
Message Compose(MessageKind kind, std::int32_t cameraAddress,
                std::initializer_list<std::uint8_t> body, std::uint16_t value = 0) {
  Message message;
  message.kind = kind;
  message.cameraAddress = cameraAddress;
  message.value = value;
  std::size_t n = 0;
  message.bytes[n++] = CommandHeader(cameraAddress);
  // The body must leave room for header and terminator, as nothing is checked here; the longest,
  // the pan-tilt drive's seven bytes, makes a message of nine.
  for (const std::uint8_t b : body) message.bytes[n++] = b;
  message.bytes[n++] = kTerminator;
  message.length = n;
  // Depends on the kind's row in the traits table: the two position inquiries are answered by a
  // Value and get a width, the commands keep the default.
  if (TraitsOf(kind).answer == AnswerForm::Value) message.valueWidth = kPositionWidth;
  return message;
}

Message LensVariable(MessageKind kind, std::uint8_t command, LensDrive drive, std::uint8_t speed,
                     std::int32_t cameraAddress) {
  // TeleOrFar at speed 5 gives 0x20 | 0x05 = 0x25, and speed 9 is cut to 1. Stop drops the speed,
  // so it sends 00 whatever the caller passes.
  const auto pq = static_cast<std::uint8_t>(
      drive == LensDrive::Stop ? 0 : static_cast<std::uint8_t>(drive) << 4 | (speed & 0x07));
  return Compose(kind, cameraAddress, {kCommandCategory, kCameraGroup, command, pq}, pq);
}

}  // namespace

Message PanTiltDrive(std::uint8_t panSpeed, std::uint8_t tiltSpeed, PanDirection pan,
                     TiltDirection tilt, std::int32_t cameraAddress) {
  const auto y = static_cast<std::uint8_t>(pan);
  const auto z = static_cast<std::uint8_t>(tilt);
  // Left and up are recorded as 0x0101, a full stop as 0x0303; the speeds are only in the bytes.
  return Compose(MessageKind::PanTiltDrive, cameraAddress,
                 {kCommandCategory, kPanTiltGroup, 0x01, panSpeed, tiltSpeed, y, z},
                 static_cast<std::uint16_t>(y << 8 | z));
}

Message ZoomVariable(LensDrive drive, std::uint8_t speed, std::int32_t cameraAddress) {
  return LensVariable(MessageKind::ZoomVariable, 0x07, drive, speed, cameraAddress);
}

Message FocusVariable(LensDrive drive, std::uint8_t speed, std::int32_t cameraAddress) {
  return LensVariable(MessageKind::FocusVariable, 0x08, drive, speed, cameraAddress);
}

Message MemoryCommand(MemoryAction action, std::uint8_t memory, std::int32_t cameraAddress) {
  const auto x = static_cast<std::uint8_t>(action);
  // Cut once, before both uses, so that the bytes and the recorded value agree: recalling memory
  // 130 sends 02 and records 0x0202.
  const auto pp = static_cast<std::uint8_t>(memory & 0x7F);
  return Compose(MessageKind::Memory, cameraAddress, {kCommandCategory, kCameraGroup, 0x3F, x, pp},
                 static_cast<std::uint16_t>(x << 8 | pp));
}

Message ZoomPositionInquiry(std::int32_t cameraAddress) {
  return Compose(MessageKind::ZoomPositionInquiry, cameraAddress,
                 {kInquiryCategory, kCameraGroup, 0x47});
}

Message FocusPositionInquiry(std::int32_t cameraAddress) {
  return Compose(MessageKind::FocusPositionInquiry, cameraAddress,
                 {kInquiryCategory, kCameraGroup, 0x48});
}

}  // namespace pelmar::protocol
