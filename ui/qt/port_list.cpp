/*
 * Turns port numbers and port descriptions into text for display; neither function keeps any
 * state.
 */
#include "ui/qt/port_list.h"

#include <algorithm>

namespace pelmar::app {

QStringList PortBoxEntries(const std::vector<unsigned>& portNumbers) {
  QStringList texts;
  for (unsigned n : portNumbers) texts << QString::number(n);
  std::sort(texts.begin(), texts.end());
  return texts;
}

QString PortToolTip(const link::PortDescription& port) {
  QStringList lines;
  for (const std::string* text : {&port.device, &port.description, &port.byIdName}) {
    if (!text->empty()) lines << QString::fromLocal8Bit(text->c_str());
  }
  // With all three texts empty this gives an empty string, without stray line breaks.
  return lines.join(QLatin1Char('\n'));
}

}  // namespace pelmar::app
