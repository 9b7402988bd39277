/*
 * Checks how the port box is filled and what it shows. PortBoxEntries merges numbered ports and
 * offered address forms into one sorted list with tool tips; FirstPortBox and RefreshedPortBox
 * then take such a list and give the selected index and the text, for a first showing and for a
 * later listing. An index refers to the sorted list, not to the order in which the ports were
 * given.
 */
#include "panel/port_box_entries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using pelmar::panel::PortBoxEntries;
using pelmar::panel::PortBoxEntry;
using pelmar::transport::PortDescription;

// Sets the number alone; tests of the tool tips build their descriptions in full.
std::vector<PortDescription> Ports(std::initializer_list<int> numbers) {
  std::vector<PortDescription> ports;
  for (int n : numbers) {
    PortDescription port;
    port.number = n;
    ports.push_back(port);
  }
  return ports;
}

std::vector<std::string> Texts(const std::vector<PortBoxEntry>& entries) {
  std::vector<std::string> texts;
  for (const PortBoxEntry& entry : entries) texts.push_back(entry.text);
  return texts;
}

// Both windows show what this gives: the port numbers and the offered forms
// in the text order of a sorted box, which is not numeric order.
TEST(PortBoxEntries, AreInTextOrderWithTheOfferedFormsAmongThem) {
  // Numbers compare as text, so "10" comes before "2" and "240" before "3". Case does not count
  // for the order, yet "A" and "a" both stay because their texts differ. A form offered as "7"
  // merges with port 7.
  const struct {
    const char* what;
    std::vector<PortDescription> ports;
    std::vector<std::string> offered;
    std::vector<std::string> texts;
  } cases[] = {
      {"10 before 2", Ports({1, 2, 10}), {}, {"1", "10", "2"}},
      {"the first that sorts is first", Ports({3, 10}), {}, {"10", "3"}},
      {"none", {}, {}, {}},
      {"a form offered sorts by its text",
       Ports({240, 3}),
       {"udp:127.0.0.1:52381", "tcp:127.0.0.1:5678"},
       {"240", "3", "tcp:127.0.0.1:5678", "udp:127.0.0.1:52381"}},
      {"without regard to case", {}, {"b", "A", "a"}, {"A", "a", "b"}},
      {"each text once",
       Ports({7}),
       {"udp:127.0.0.1:1", "udp:127.0.0.1:1", "7"},
       {"7", "udp:127.0.0.1:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(PortBoxEntries(c.ports, c.offered)), c.texts);
  }
}

TEST(PortBoxEntries, TellWhatTheSystemSaysOfEachPortOneALine) {
  const std::vector<PortDescription> ports{
      {33, "/dev/ttyUSB0", "FTDI FT232R USB UART", "/dev/serial/by-id/usb-FTDI-if00"},
      {65, "/dev/ttyACM0", "", ""},
  };
  const std::vector<PortBoxEntry> entries = PortBoxEntries(ports, {"udp:127.0.0.1:52381"});
  ASSERT_EQ(entries.size(), 3u);
  // The filled fields are joined by line breaks; empty ones leave no blank line, as the second
  // port shows. An offered form has no device behind it and gets no tip.
  EXPECT_EQ(entries[0].toolTip,
            "/dev/ttyUSB0\nFTDI FT232R USB UART\n/dev/serial/by-id/usb-FTDI-if00");
  EXPECT_EQ(entries[1].toolTip, "/dev/ttyACM0");
  EXPECT_EQ(entries[2].toolTip, "");
}

// Ports 3 and 10 sort as "10", "3", so the box opens on 10. With no entries the index is -1 and
// the text empty.
TEST(PortBox, FirstShowsTheEntryThatSortsFirst) {
  const auto shown = pelmar::panel::FirstPortBox(PortBoxEntries(Ports({3, 10}), {}));
  EXPECT_EQ(shown.selected, 0);
  EXPECT_EQ(shown.text, "10");
  const auto empty = pelmar::panel::FirstPortBox({});
  EXPECT_EQ(empty.selected, -1);
  EXPECT_EQ(empty.text, "");
}

// Listing anew chooses nothing: the typed text stays, and the chosen entry
// stays chosen, at its new place, while it is listed.
TEST(PortBox, ListedAnewKeepsWhatWasTypedAndWhatWasChosen) {
  // Selection and text are independent. Ports 33 and 100 sort as "100", "33", so the chosen 33
  // lands at index 1; once it is gone the index is -1, but the typed "33" remains. In the last
  // case entry 0 stays selected under a different text.
  const struct {
    const char* what;
    std::vector<PortDescription> ports;
    std::string typed;
    std::optional<std::string> chosen;
    int selected;
  } cases[] = {
      {"the chosen entry moves", Ports({33, 100}), "33", "33", 1},
      {"the chosen entry has gone", Ports({100}), "33", "33", -1},
      {"typed text, nothing chosen", Ports({33}), "/dev/serial/by-id/cam", std::nullopt, -1},
      {"typed over a chosen entry", Ports({33}), "/dev/serial/by-id/cam", "33", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto shown =
        pelmar::panel::RefreshedPortBox(PortBoxEntries(c.ports, {}), c.typed, c.chosen);
    EXPECT_EQ(shown.selected, c.selected);
    EXPECT_EQ(shown.text, c.typed);
  }
}

}  // namespace
