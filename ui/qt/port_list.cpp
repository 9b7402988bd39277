#include "ui/qt/port_list.h"

#include <algorithm>

namespace pelmar::app {

QStringList PortBoxEntries(const std::vector<unsigned>& portNumbers) {
  QStringList texts;
  for (unsigned n : portNumbers) texts << QString::number(n);
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace pelmar::app
