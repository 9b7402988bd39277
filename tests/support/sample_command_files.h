#pragma once

namespace pelmar::testing {

// A slider, a list and a button, with a comment line of each kind.
inline constexpr const char* kExampleCommandFile =
    "// name,enable,#cmd_bytes,#inq_bytes,cmd1..cmd5,width,#values,Type,values,labels\n"
    "Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n"
    "WB Mode,1,3,3,01,04,35,00,00,1,5,0,0,1,2,3,5,,,,,,,,,,Auto,Indoor,Outdoor,One Push,Manual\n"
    ";; buttons\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n";

// Two ranges of 8 values with an inquiry, Gain from 16 and Iris from 0, and
// a Power On button: enough for a sweep that a fault can break in the middle.
inline constexpr const char* kTwoRowsAndAButtonCommandFile =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "Iris,1,3,3,01,04,4B,00,00,1,8,1,00\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n";

// Six sliders whose inquiries a silent camera leaves unanswered: a "Connect"
// sweep over them shows a box for each, which the stop tests count.
inline constexpr const char* kSixSlidersCommandFile =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "Iris,1,3,3,01,04,4B,00,00,1,8,1,10\n"
    "Shutter,1,3,3,01,04,4A,00,00,1,8,1,10\n"
    "Bright,1,3,3,01,04,4D,00,00,1,8,1,10\n"
    "Aperture,1,3,3,01,04,42,00,00,1,8,1,10\n"
    "Focus,1,3,3,01,04,48,00,00,1,8,1,10\n";

}  // namespace pelmar::testing
