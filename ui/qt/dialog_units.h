#pragma once

#include <QFont>
#include <QRect>

namespace pelmar::qt {

// Converts dialog units into pixels for a font, as dialog templates are laid
// out: a horizontal unit is a quarter of the font's average character width,
// a vertical unit an eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  QRect ToPixels(int x, int y, int width, int height) const;
  // The nearest dialog units of a pixel extent, for checking a layout.
  int FromPixelsX(int pixels) const;
  int FromPixelsY(int pixels) const;

 private:
  int baseWidth_;
  int baseHeight_;
};

// The dialogs' font: the desktop's sans-serif face at 8 points.
QFont DialogFont();

}  // namespace pelmar::qt
