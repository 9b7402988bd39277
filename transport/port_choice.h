#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/camera_port.h"
#include "transport/network/network_address.h"
#include "transport/port_description.h"

namespace pelmar::transport {

// Which port the port box names.
struct PortChoice {
  enum class Kind : std::uint8_t {
    Number,   // a port number: COMn on Windows, the port table on Linux
    Path,     // a device path such as /dev/serial/by-id/...
    Network,  // udp:, udp-raw: or tcp:
  };
  Kind kind = Kind::Number;
  std::int32_t number = 0;
  // The box's text for a path or a network form, as typed.
  std::string text;
  NetworkAddress network;
};

// Reads the port box's text. A network form is looked for before any number
// ("udp:10.0.0.9" is no port 0), then a path (text starting with "/"), then,
// where the system names its ports so, a Windows port name, then a leading
// decimal number. Nothing when the text names no port at all.
std::optional<PortChoice> ReadPortChoice(std::string_view text);

// The number of a Windows port name: "COM3", "com3" and "\\.\COM3" give 3.
// Nothing for any other text.
std::optional<std::int32_t> ParseComPortName(std::string_view text);

// Whether the system's users know its serial ports as "COMn" (Windows), so
// that the box takes those names beside the bare numbers: each platform's own.
bool SystemNamesComPorts();

// The name of the port for the traffic record: the device a number names,
// or the text of a path or network form.
std::string PortName(const PortChoice& choice);

// The serial port a search tried, for a box that says it could not be
// opened: the device and the number that names it ("/dev/ttyUSB0 (port 33)",
// "COM3"), or, for a number that names no device here, that and why. Each
// platform's own.
std::string PortTriedText(const PortChoice& choice);

// The port `choice` names among `ports`: by number, or by the device or the
// by-id name a path gives. Nothing for a network camera or a port that is
// not present.
const PortDescription* FindPresentPort(const PortChoice& choice,
                                       const std::vector<PortDescription>& ports);

// Makes the port that `choice` names, hands it to `holder`, opens it (a
// serial line at `baudRate`, 8N1, no flow control) and prepares it for the
// link's exchanges: 128-byte queues and reads that return at once. A
// network camera has no line speed. Raises CSerialException at the failing
// step.
void OpenPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder);

// OpenPort for a number or a path: each platform's own serial line
// (transport/posix, transport/win32).
void OpenSerialPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder);

}  // namespace pelmar::transport
