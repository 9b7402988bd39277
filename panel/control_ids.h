#pragma once

#include <array>

namespace pelmar::panel {

// The window's controls by their numeric ids. This is the one place that
// binds slots to controls.
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;
inline constexpr int kPortBox = 1000;
inline constexpr int kSpeedBox = 1001;
inline constexpr int kOpenButton = 1002;
inline constexpr int kBrowseButton = 1003;
inline constexpr int kFileNameBox = 1004;
inline constexpr int kHelpButton = 1005;
inline constexpr int kAddressBox = 1009;
inline constexpr int kConnectButton = 1055;
inline constexpr int kReplySupportBox = 1057;

struct SliderRowControls {
  int nameBox;
  int trackbar;
  int valueBox;
};

// Slider slot i is row i + 1: slots 0..9 the left column top to bottom,
// 10..19 the right column.
inline constexpr std::array<SliderRowControls, 20> kSliderRows{{
    {1007, 1006, 1008}, {1010, 1011, 1012}, {1013, 1014, 1015}, {1016, 1021, 1026},
    {1017, 1022, 1027}, {1018, 1023, 1028}, {1019, 1024, 1029}, {1020, 1025, 1030},
    {1031, 1039, 1047}, {1032, 1040, 1048}, {1033, 1041, 1049}, {1034, 1042, 1050},
    {1035, 1043, 1051}, {1036, 1044, 1052}, {1037, 1045, 1053}, {1038, 1046, 1054},
    {1056, 1064, 1070}, {1059, 1065, 1071}, {1060, 1066, 1072}, {1061, 1067, 1073},
}};

// Command button k (1..10) is index k - 1 here and drives button slot 19 + k.
inline constexpr std::array<int, 10> kCommandButtons{1058, 1074, 1075, 1076, 1077,
                                                     1078, 1079, 1080, 1081, 1082};

// The trackbar notification code of a thumb released after a drag; the
// others (line and page steps, Home/End, tracking) are dropped.
inline constexpr int kThumbPosition = 4;

}  // namespace pelmar::panel
