#pragma once

#include <string>
#include <vector>

#include "transport/port_description.h"
#include "transport/serial/win32/port_map.h"

namespace pelmar::transport {

// What Windows' device information says of one serial port, in its own wide
// text.
struct ComDeviceRecord {
  std::wstring portName;      // "COM3", from the device's registry key
  std::wstring friendlyName;  // "USB Serial Port (COM3)", as Device Manager shows it
  std::wstring maker;         // "FTDI"
  std::wstring hardwareId;    // the first, most specific, of its hardware ids
};

// Where the port list learns what each port is. Tests stand in for the
// system's device information, which Wine mostly leaves empty.
using ComDeviceLister = std::vector<ComDeviceRecord> (*)();

// SetupAPI's present devices of the Ports class and of the COM port
// interface, each once; none when it knows none or cannot be asked.
std::vector<ComDeviceRecord> SystemComDevices();

// The ports `query` finds present, each described by the record of the same
// COM name (in any case); a port no record names is described by its name
// alone.
std::vector<PortDescription> DescribePresentPorts(CommConfigQuery query, ComDeviceLister devices);

}  // namespace pelmar::transport
