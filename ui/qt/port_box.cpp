/*
 * Refills the list first, so the popup opens with current entries.
 */
#include "ui/qt/port_box.h"

namespace pelmar::qt {

void CPortBox::showPopup() {
  if (refresh_) refresh_();
  QComboBox::showPopup();
}

}  // namespace pelmar::qt
