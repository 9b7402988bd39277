#pragma once

#include <cstdint>
#include <functional>

#include "transport/camera_port.h"
#include "transport/port_choice.h"

namespace pelmar::panel {

// Where the panel gets the port a port box text names, for "Open", a search
// and a lost port's return alike: the system's own (transport::OpenPort) in
// the programs, one of a test's choosing in tests, which may open a camera
// held in memory. Raises CSerialException at the failing step, as
// transport::OpenPort does.
using PortOpener = std::function<void(const transport::PortChoice& choice, std::int32_t baudRate,
                                      transport::PortHolder& holder)>;

}  // namespace pelmar::panel
