/*
 * Names a chosen port the Windows way and opens a numbered one, set up for exchanges, in the
 * caller's holder.
 */
#include <windows.h>

#include <memory>

#include "transport/port_choice.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {

bool SystemNamesComPorts() {
  return true;
}

std::string PortName(const PortChoice& choice) {
  if (choice.kind != PortChoice::Kind::Number) return choice.text;
  return "COM" + std::to_string(choice.number);
}

std::string PortTriedText(const PortChoice& choice) {
  return PortName(choice);
}

void OpenSerialPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder) {
  // A device path is a Linux form; Windows names its ports by number.
  if (choice.kind == PortChoice::Kind::Path) ThrowSerialException(ERROR_PATH_NOT_FOUND);
  auto port = std::make_unique<CSerialPort>();
  // Taken before the move below, which leaves `port` null.
  CSerialPort& serial = *port;
  // Handed over before Open, which can throw with the device already open (a refused speed), so
  // the holder still has the port then.
  holder.Hold(std::move(port));
  serial.Open(choice.number, baudRate);
  PrepareForExchanges(serial);
}

}  // namespace pelmar::transport
