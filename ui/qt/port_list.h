#pragma once

#include <QStringList>
#include <vector>

namespace pelmar::app {

// The port box's entries: the numbers as plain decimal text, in text order,
// so that 10 comes before 2.
QStringList PortBoxEntries(const std::vector<unsigned>& portNumbers);

}  // namespace pelmar::app
