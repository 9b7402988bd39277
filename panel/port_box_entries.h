#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transport/port_description.h"

namespace pelmar::panel {

// Where a window learns which serial ports are present: the system's own
// probe in the programs, a list of a test's choosing in tests.
using PortLister = std::function<std::vector<transport::PortDescription>()>;

// One entry of the port box: the text an operator picks, and for a port the
// system found, what the system says of it (the device, what the adapter is,
// its adapter id: the /dev/serial/by-id name on Linux, the hardware id on
// Windows; one a line, each only when known).
struct PortBoxEntry {
  std::string text;
  std::string toolTip;

  bool operator==(const PortBoxEntry&) const = default;
};

// What the port box shows: its entries, the one selected (-1: none) and the
// text of its edit field.
struct PortBoxView {
  std::vector<PortBoxEntry> entries;
  int selected = -1;
  std::string text;
};

// The entries for the ports found, as plain decimal numbers, and for the
// forms offered beside them (the demo's network camera), all in the text
// order a sorted box keeps: 10 before 2. Each text is listed once.
std::vector<PortBoxEntry> PortBoxEntries(const std::vector<transport::PortDescription>& ports,
                                         const std::vector<std::string>& offered);

// The box as the window first shows it: the entry that sorts first selected
// and its text shown; an empty box shows nothing.
PortBoxView FirstPortBox(std::vector<PortBoxEntry> entries);

// The box listed anew, when the operator opens its list or a form is
// offered: listing chooses nothing, so what the operator typed stays, and so
// does the chosen entry while it is still listed.
PortBoxView RefreshedPortBox(std::vector<PortBoxEntry> entries, std::string typed,
                             const std::optional<std::string>& chosen);

}  // namespace pelmar::panel
