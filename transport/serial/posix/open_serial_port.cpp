/*
 * Opens the serial port that a choice names, by path or by number, leaving it in the holder, and
 * gives a choice its name as text.
 */
#include <memory>

#include "transport/port_choice.h"
#include "transport/serial/posix/port_map.h"
#include "transport/serial/serial_port.h"

namespace pelmar::transport {

// Linux names its serial lines by device; "COM3" names nothing here.
bool SystemNamesComPorts() {
  return false;
}

std::string PortName(const PortChoice& choice) {
  if (choice.kind != PortChoice::Kind::Number) return choice.text;
  // A number outside the table, such as 150, becomes the plain text "150".
  const std::optional<std::string> device = DevicePathForPort(choice.number);
  return device ? *device : std::to_string(choice.number);
}

void OpenSerialPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder) {
  auto port = std::make_unique<CSerialPort>();
  CSerialPort& serial = *port;
  // Handed over before opening, so that a port left open by a refused speed outlives the
  // exception.
  holder.Hold(std::move(port));
  if (choice.kind == PortChoice::Kind::Path) {
    serial.OpenDevice(choice.text, baudRate);
  } else {
    serial.Open(choice.number, baudRate);
  }
  PrepareForExchanges(serial);
}

}  // namespace pelmar::transport
