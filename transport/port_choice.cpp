#include "transport/port_choice.h"

#include "model/decimal_text.h"

namespace pelmar::transport {

std::optional<PortChoice> ReadPortChoice(std::string_view text) {
  PortChoice choice;
  if (std::optional<NetworkAddress> network = ParseNetworkAddress(text)) {
    choice.kind = PortChoice::Kind::Network;
    choice.network = std::move(*network);
    choice.text = text;
    return choice;
  }
  // Linux users name devices by their stable /dev/serial/by-id paths.
  if (!text.empty() && text.front() == '/') {
    choice.kind = PortChoice::Kind::Path;
    choice.text = text;
    return choice;
  }
  const std::optional<std::int32_t> number = model::ParseLeadingDecimal(text);
  if (!number) return std::nullopt;
  choice.number = *number;
  return choice;
}

}  // namespace pelmar::transport
