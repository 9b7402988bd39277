#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "transport/serial/posix/port_description.h"

namespace pelmar::app {

// The port box's entries: the numbers as plain decimal text, in text order,
// so that 10 comes before 2.
QStringList PortBoxEntries(const std::vector<unsigned>& portNumbers);

// An entry's tooltip: the device, what the system says it is, and the
// /dev/serial/by-id name, one a line, each only when known.
QString PortToolTip(const link::PortDescription& port);

}  // namespace pelmar::app
