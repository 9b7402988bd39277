// The COM port probe behind its seam: Wine reports COM1-9 present whatever is
// mapped, so the system's answers are stood in for here.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace pelmar::transport
