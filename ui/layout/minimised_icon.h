#pragma once

namespace pelmar::layout {

struct Point {
  int x;
  int y;
};
struct Extent {
  int width;
  int height;
};

// Where a minimised window draws its icon: centred in the client area, with
// the rounding of integer division toward zero (a 32 x 32 icon in 100 x 50
// lands at 34, 9).
constexpr Point MinimisedIconOrigin(Extent client, Extent icon) {
  return {(client.width - icon.width + 1) / 2, (client.height - icon.height + 1) / 2};
}

}  // namespace pelmar::layout
