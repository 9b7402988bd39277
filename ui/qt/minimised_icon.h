#pragma once

#include <QPoint>
#include <QSize>

namespace pelmar::app {

// Where a minimised window draws its icon: centred in the client area, with
// the rounding of integer division toward zero.
constexpr QPoint MinimisedIconOrigin(QSize client, QSize icon) {
  return QPoint((client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2);
}

}  // namespace pelmar::app
