/*
 * Turns the port box's text into a PortChoice and looks that choice up among the ports present.
 * The forms are tried in a fixed order and the first that fits wins; text that fails as a COM name
 * is still tried as a number.
 */
#include "transport/port_choice.h"

#include <algorithm>

#include "model/decimal_text.h"

namespace pelmar::transport {

std::optional<PortChoice> ReadPortChoice(std::string_view text) {
  PortChoice choice;
  if (std::optional<NetworkAddress> network = ParseNetworkAddress(text)) {
    choice.kind = PortChoice::Kind::Network;
    choice.network = std::move(*network);
    // Filled for the network and path forms only; a choice by number leaves it empty.
    choice.text = text;
    return choice;
  }
  // Linux users name devices by their stable /dev/serial/by-id paths.
  if (!text.empty() && text.front() == '/') {
    choice.kind = PortChoice::Kind::Path;
    choice.text = text;
    return choice;
  }
  if (SystemNamesComPorts()) {
    if (const std::optional<std::int32_t> number = ParseComPortName(text)) {
      choice.number = *number;
      return choice;
    }
  }
  const std::optional<std::int32_t> number = model::ParseLeadingDecimal(text);
  if (!number) return std::nullopt;
  choice.number = *number;
  return choice;
}

std::optional<std::int32_t> ParseComPortName(std::string_view text) {
  // Blanks around the name, as around a number: a pasted " COM3" is port 3.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (text.starts_with(kDevicePrefix)) text.remove_prefix(kDevicePrefix.size());
  // At least "COM" and one more character, so that front() below has something to read.
  if (text.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 folds the case: 'C' (0x43) becomes 'c' (0x63).
    if ((text[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  text.remove_prefix(3);
  // Digits right after the name, and nothing but blanks after them.
  if (text.front() < '0' || text.front() > '9') return std::nullopt;
  return model::ParseWholeDecimal(text);
}

const PortDescription* FindPresentPort(const PortChoice& choice,
                                       const std::vector<PortDescription>& ports) {
  if (choice.kind == PortChoice::Kind::Network) return nullptr;
  const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortDescription& port) {
    if (choice.kind == PortChoice::Kind::Number) return port.number == choice.number;
    // Without the empty test, an empty choice text would match a port that has no id.
    return port.device == choice.text || (!port.adapterId.empty() && port.adapterId == choice.text);
  });
  // Points into `ports`, so it is valid only while that vector stays unchanged.
  return found != ports.end() ? &*found : nullptr;
}

}  // namespace pelmar::transport
