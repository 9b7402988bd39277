/*
 * Makes the entries of a port box from the ports found and the extra texts offered, and works out
 * which entry is selected and what the edit field holds. The list is built and sorted first, then
 * moved into a view. The first view selects the front entry, so it depends on that sort; the
 * refreshed view looks the chosen text up again.
 */
#include "panel/port_box_entries.h"

#include <algorithm>
#include <utility>

namespace pelmar::panel {
namespace {

char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A sorted Windows combo box compares its texts without regard to case.
bool SortsBefore(const PortBoxEntry& a, const PortBoxEntry& b) {
  // The search stops at the end of the shorter text at the latest. For 10 and 2 it stops at the
  // first character, where 1 before 2 settles the order.
  const auto [inA, inB] = std::mismatch(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](char x, char y) { return Folded(x) == Folded(y); });
  if (inA != a.text.end() && inB != b.text.end()) return Folded(*inA) < Folded(*inB);
  // One folds to the start of the other: the shorter goes first; texts that
  // fold alike keep one order, by their bytes.
  if (inA != a.text.end() || inB != b.text.end()) return inB != b.text.end();
  return a.text < b.text;
}

std::string ToolTipOf(const transport::PortDescription& port) {
  std::string tip;
  for (const std::string* line : {&port.device, &port.description, &port.adapterId}) {
    if (line->empty()) continue;
    if (!tip.empty()) tip += '\n';
    tip += *line;
  }
  return tip;
}

int IndexOf(const std::vector<PortBoxEntry>& entries, const std::string& text) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const PortBoxEntry& entry) { return entry.text == text; });
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

}  // namespace

std::vector<PortBoxEntry> PortBoxEntries(const std::vector<transport::PortDescription>& ports,
                                         const std::vector<std::string>& offered) {
  std::vector<PortBoxEntry> entries;
  entries.reserve(ports.size() + offered.size());
  for (const transport::PortDescription& port : ports) {
    entries.push_back({std::to_string(port.number), ToolTipOf(port)});
  }
  for (const std::string& text : offered) {
    // The comparison is by exact bytes, so an offered text that differs from a listed one only in
    // case is added too. One equal to a port's number leaves that entry and its tool tip alone.
    if (IndexOf(entries, text) < 0) entries.push_back({text, {}});
  }
  std::stable_sort(entries.begin(), entries.end(), SortsBefore);
  return entries;
}

PortBoxView FirstPortBox(std::vector<PortBoxEntry> entries) {
  PortBoxView view;
  view.entries = std::move(entries);
  if (!view.entries.empty()) {
    view.selected = 0;
    view.text = view.entries.front().text;
  }
  return view;
}

PortBoxView RefreshedPortBox(std::vector<PortBoxEntry> entries, std::string typed,
                             const std::optional<std::string>& chosen) {
  PortBoxView view;
  view.entries = std::move(entries);
  // Positions shift between listings: a chosen 7 at index 0 moves to 1 once 10 is listed.
  view.selected = chosen ? IndexOf(view.entries, *chosen) : -1;
  view.text = std::move(typed);
  return view;
}

}  // namespace pelmar::panel
