/*
 * Lets Qt code use the layout's icon centring by converting its sizes and the resulting point.
 */
#pragma once

#include <QPoint>
#include <QSize>

#include "ui/layout/minimised_icon.h"

namespace pelmar::qt {

inline QPoint MinimisedIconOrigin(QSize client, QSize icon) {
  const layout::Point origin = layout::MinimisedIconOrigin(
      layout::Extent{client.width(), client.height()}, layout::Extent{icon.width(), icon.height()});
  return {origin.x, origin.y};
}

}  // namespace pelmar::qt
