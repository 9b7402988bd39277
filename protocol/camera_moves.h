#pragma once

#include <cstdint>

#include "protocol/message.h"

namespace pelmar::protocol {

// The messages of the camera's own movements, which no row of a command file
// sends: driving the head and the lens at a speed until told to stop, the
// preset memories, and asking where the lens stands. Each is one builder;
// the link exchanges and records them as any other message.

enum class PanDirection : std::uint8_t { Left = 0x01, Right = 0x02, Stop = 0x03 };
enum class TiltDirection : std::uint8_t { Up = 0x01, Down = 0x02, Stop = 0x03 };
// 8x 01 06 01 VV WW 0Y 0Z FF: pan at speed VV, tilt at WW, Y and Z the
// directions. Its value in the record is 0Y0Z, the directions.
Message PanTiltDrive(std::uint8_t panSpeed, std::uint8_t tiltSpeed, PanDirection pan,
                     TiltDirection tilt, std::int32_t cameraAddress);

// The lens' way: tele or far (p = 2), wide or near (p = 3); Stop sends 00.
enum class LensDrive : std::uint8_t { Stop = 0x0, TeleOrFar = 0x2, WideOrNear = 0x3 };
// 8x 01 04 07 pq FF and 8x 01 04 08 pq FF: q the speed, 0 to 7 (cut to three
// bits). Their value in the record is pq.
Message ZoomVariable(LensDrive drive, std::uint8_t speed, std::int32_t cameraAddress);
Message FocusVariable(LensDrive drive, std::uint8_t speed, std::int32_t cameraAddress);

enum class MemoryAction : std::uint8_t { Reset = 0x0, Set = 0x1, Recall = 0x2 };
// 8x 01 04 3F 0x pp FF: memory pp (0 to 127, cut to seven bits). Its value
// in the record is 0x pp.
Message MemoryCommand(MemoryAction action, std::uint8_t memory, std::int32_t cameraAddress);

// 8x 09 04 47 FF and 8x 09 04 48 FF, answered y0 50 0p 0q 0r 0s FF: the
// position in four digits.
Message ZoomPositionInquiry(std::int32_t cameraAddress);
Message FocusPositionInquiry(std::int32_t cameraAddress);

}  // namespace pelmar::protocol
