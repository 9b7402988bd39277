/*
 * Measures a font once and scales layout units by it. Both base sizes are fixed at construction,
 * so a dialog whose font changes needs a new DialogUnits.
 */
#include "ui/qt/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

namespace pelmar::qt {
namespace {

// Rounds like MulDiv, the dialog manager's own arithmetic.
int MulDiv(int value, int numerator, int denominator) {
  // Widened before multiplying, so that the product cannot overflow int.
  const long long product = static_cast<long long>(value) * numerator;
  // Adds half the denominator away from zero before the truncating division: 30 / 4 gives 8, and
  // -30 / 4 gives -8.
  return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) /
                          denominator);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the Latin letters, rounded, as the dialog manager measures it.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Dividing the 52 letters' width by 26 gives twice the average; adding 1 and halving rounds it.
  // A width of 390 gives 15, then 8.
  baseWidth_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  baseHeight_ = metrics.height();
}

int DialogUnits::ToPixelsX(int units) const {
  return MulDiv(units, baseWidth_, 4);
}
int DialogUnits::ToPixelsY(int units) const {
  return MulDiv(units, baseHeight_, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

int DialogUnits::FromPixelsX(int pixels) const {
  return MulDiv(pixels, 4, baseWidth_);
}
int DialogUnits::FromPixelsY(int pixels) const {
  return MulDiv(pixels, 8, baseHeight_);
}

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(8);
  return font;
}

}  // namespace pelmar::qt
