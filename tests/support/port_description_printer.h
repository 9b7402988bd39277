#pragma once

#include <ostream>

#include "transport/port_description.h"

namespace pelmar::transport {

// How a failed comparison of two port records shows them.
inline void PrintTo(const PortDescription& port, std::ostream* out) {
  *out << "{" << port.number << ", \"" << port.device << "\", \"" << port.description << "\", \""
       << port.adapterId << "\"}";
}

}  // namespace pelmar::transport
