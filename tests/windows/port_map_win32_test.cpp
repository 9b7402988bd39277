// The COM port probe behind its seam: Wine reports COM1-9 present whatever is
// mapped, so the system's answers are stood in for here.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/port_box_entries.h"
#include "support/port_description_printer.h"
#include "tools/cli_script.h"
#include "transport/serial/win32/port_description.h"
#include "transport/serial/win32/port_map.h"

namespace pelmar::transport {
namespace {

std::vector<std::string> asked;
std::set<std::string> present;
// A port whose driver adds data of its own needs more than the standard record.
std::set<std::string> needsLargerRecord;

int FakeQuery(const char* name, void* record, std::uint32_t* size) {
  asked.emplace_back(name);
  EXPECT_EQ(*size, 52u);
  if (needsLargerRecord.count(name)) {
    *size = 60;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (!present.count(name)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  auto* config = static_cast<COMMCONFIG*>(record);
  config->dcb.BaudRate = 9600;
  return 1;
}

class PortProbeWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    asked.clear();
    present = {"COM1", "COM3", "COM10", "COM255"};
    needsLargerRecord = {"COM7"};
  }
};

TEST_F(PortProbeWin32, AsksComOneToTwoHundredFiftyFiveInOrderAndListsThosePresent) {
  EXPECT_EQ(ListPresentPorts(FakeQuery), (std::vector<int>{1, 3, 10, 255}));
  ASSERT_EQ(asked.size(), 255u);
  EXPECT_EQ(asked.front(), "COM1");
  EXPECT_EQ(asked[9], "COM10");
  EXPECT_EQ(asked.back(), "COM255");
}

TEST_F(PortProbeWin32, PortWhoseConfigurationDoesNotFitIsNotListed) {
  present.insert("COM7");
  EXPECT_FALSE(IsPortPresent(7, FakeQuery));
  EXPECT_TRUE(IsPortPresent(3, FakeQuery));
  needsLargerRecord.clear();
  EXPECT_TRUE(IsPortPresent(7, FakeQuery));
}

TEST_F(PortProbeWin32, ListFollowsWhatIsPluggedInEachTimeItIsAsked) {
  EXPECT_EQ(ListPresentPorts(FakeQuery), (std::vector<int>{1, 3, 10, 255}));
  present.erase("COM3");
  present.insert("COM4");
  EXPECT_EQ(ListPresentPorts(FakeQuery), (std::vector<int>{1, 4, 10, 255}));
}

TEST_F(PortProbeWin32, NumbersOutsideTheRangeAreNeverAsked) {
  EXPECT_FALSE(IsPortPresent(0, FakeQuery));
  EXPECT_FALSE(IsPortPresent(256, FakeQuery));
  EXPECT_TRUE(asked.empty());
}

// The system's own probe runs to the end without opening anything; what it
// finds depends on the machine (under Wine, COM1-9).
TEST(PortProbeWin32System, RunsOverEveryNumber) {
  const std::vector<int> found = ListPresentPorts();
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  for (int n : found) {
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 255);
  }
}

// What the system's device information would say, in its own wide text.
std::vector<ComDeviceRecord> devices;

std::vector<ComDeviceRecord> FakeDevices() {
  return devices;
}

class PortDescriptionWin32 : public PortProbeWin32 {
 protected:
  void SetUp() override {
    PortProbeWin32::SetUp();
    devices = {
        {L"COM3", L"USB Serial Port (COM3)", L"FTDI", L"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
        // Another case than the probe's, and a maker the name already starts with.
        {L"com10", L"Prolific USB-to-Serial Comm Port (COM10)", L"Prolific",
         L"USB\\VID_067B&PID_2303&REV_0300"},
        // Not present by the probe: not listed.
        {L"COM4", L"Communications Port (COM4)", L"(Standard port types)", L"ACPI\\PNP0501"},
        // A maker in a script no 8-bit code page holds.
        {L"COM255", L"USB\u30b7\u30ea\u30a2\u30eb (COM255)", L"Gr\u00fcn \u682a\u5f0f\u4f1a\u793e",
         L"USB\\VID_1A86&PID_7523"},
    };
  }
};

TEST_F(PortDescriptionWin32, EachPresentPortIsDescribedByTheRecordOfItsName) {
  EXPECT_EQ(DescribePresentPorts(FakeQuery, FakeDevices),
            (std::vector<PortDescription>{
                {1, "COM1", "", ""},
                {3, "COM3", "FTDI USB Serial Port (COM3)", "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
                {10, "COM10", "Prolific USB-to-Serial Comm Port (COM10)",
                 "USB\\VID_067B&PID_2303&REV_0300"},
                {255, "COM255",
                 "Gr\xc3\xbcn \xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xe7\xa4\xbe "
                 "USB\xe3\x82\xb7\xe3\x83\xaa\xe3\x82\xa2\xe3\x83\xab (COM255)",
                 "USB\\VID_1A86&PID_7523"},
            }));
}

TEST_F(PortDescriptionWin32, MakerAloneOrNameAloneStillDescribes) {
  devices = {{L"COM1", L"", L"FTDI", L""}, {L"COM3", L"USB Serial Port (COM3)", L"", L""}};
  const std::vector<PortDescription> ports = DescribePresentPorts(FakeQuery, FakeDevices);
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].description, "FTDI");
  EXPECT_EQ(ports[1].description, "USB Serial Port (COM3)");
  EXPECT_EQ(ports[1].adapterId, "");
}

// What the device information says reaches the operator: the "ports" lines
// and the port box's tooltips.
TEST_F(PortDescriptionWin32, ReachesThePortsListingAndThePortBoxTooltips) {
  const std::vector<PortDescription> ports = DescribePresentPorts(FakeQuery, FakeDevices);
  std::ostringstream listing;
  tools::PrintPorts(listing, ports);
  EXPECT_NE(listing.str().find("3\tCOM3\tFTDI USB Serial Port (COM3)\t"
                               "FTDIBUS\\\\COMPORT&VID_0403&PID_6001\n"),
            std::string::npos)
      << listing.str();
  EXPECT_NE(listing.str().find("1\tCOM1\t\t\n"), std::string::npos) << listing.str();

  const std::vector<panel::PortBoxEntry> entries = panel::PortBoxEntries(ports, {"udp:127.0.0.1"});
  const std::vector<panel::PortBoxEntry> expected{
      {"1", "COM1"},
      {"10", "COM10\nProlific USB-to-Serial Comm Port (COM10)\nUSB\\VID_067B&PID_2303&REV_0300"},
      {"255", "COM255\n" + ports[3].description + "\nUSB\\VID_1A86&PID_7523"},
      {"3", "COM3\nFTDI USB Serial Port (COM3)\nFTDIBUS\\COMPORT&VID_0403&PID_6001"},
      {"udp:127.0.0.1", ""},
  };
  EXPECT_EQ(entries, expected);
}

// SetupAPI itself runs to the end; under Wine it may know no port at all,
// and then every description stays empty.
TEST(PortDescriptionWin32System, RunsAndNamesOnlyComPortsOnce) {
  const std::vector<ComDeviceRecord> records = SystemComDevices();
  std::set<std::wstring> names;
  for (const ComDeviceRecord& record : records) {
    EXPECT_EQ(record.portName.rfind(L"COM", 0), 0u);
    EXPECT_TRUE(names.insert(record.portName).second);
  }
  const std::vector<PortDescription> ports = DescribePresentPorts();
  EXPECT_EQ(ports.size(), ListPresentPorts().size());
}

// pelmar-cli's help names the ports as Windows does, and no Linux paths.
TEST(CliUsageWin32, SpeaksOfComPortsAndDeviceManager) {
  const std::string usage = tools::kCliUsage;
  for (const char* words :
       {"3, COM3, com3 or \\\\.\\COM3", "list the COM ports present", "Device Manager",
        "hardware id", "serves until\n                      Ctrl+C, Ctrl+Break or the console's",
        "  /?                  ", "  --version           "}) {
    EXPECT_NE(usage.find(words), std::string::npos) << words;
  }
  EXPECT_EQ(usage.find("/dev"), std::string::npos);
  EXPECT_EQ(usage.find("by-id"), std::string::npos);
}

}  // namespace
}  // namespace pelmar::transport
