/*
 * Turns a port choice into a short name, a longer explanation or an open serial port. Numbers are
 * resolved through the port map, while a choice of another kind keeps its text as given in both
 * strings. Opening hands the port object to the caller's holder first, then opens the device and
 * prepares it for exchanges.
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
  const std::optional<std::string> device = DevicePathForPort(choice.number);
  // Port 33 gives /dev/ttyUSB0; 150, which the map leaves out, gives "150".
  return device ? *device : std::to_string(choice.number);
}

std::string PortTriedText(const PortChoice& choice) {
  if (choice.kind != PortChoice::Kind::Number) return choice.text;
  const std::string number = "port " + std::to_string(choice.number);
  if (const std::optional<std::string> device = DevicePathForPort(choice.number)) {
    return *device + " (" + number + ")";
  }
  // The demo registers its camera for as long as its window runs; another
  // program (pelmar-cli) finds nothing there.
  if (choice.number == kFirstExtraPort) {
    return number + ": it names no device here. Port " + std::to_string(kFirstExtraPort) +
           " is the virtual camera of pelmar --demo, there only inside that window";
  }
  // 200 has already returned above, so this takes 201 to 255 with nothing registered; 150 falls
  // through to the last text.
  if (choice.number > kFirstExtraPort && choice.number <= kLastExtraPort) {
    return number + ": it names no device here (ports " + std::to_string(kFirstExtraPort) + " to " +
           std::to_string(kLastExtraPort) + " are named by the program that runs)";
  }
  return number + ": it names no device (the ports are 1 to 128, and " +
         std::to_string(kFirstExtraPort) + " to " + std::to_string(kLastExtraPort) +
         " while a program has named them)";
}

void OpenSerialPort(const PortChoice& choice, std::int32_t baudRate, PortHolder& holder) {
  auto port = std::make_unique<CSerialPort>();
  // Taken before the move below, which leaves the pointer null.
  CSerialPort& serial = *port;
  // Held before opening, because a refused speed raises with the device still open, and a local
  // owner would close it while unwinding.
  holder.Hold(std::move(port));
  if (choice.kind == PortChoice::Kind::Path) {
    serial.OpenDevice(choice.text, baudRate);
  } else {
    serial.Open(choice.number, baudRate);
  }
  PrepareForExchanges(serial);
}

}  // namespace pelmar::transport
