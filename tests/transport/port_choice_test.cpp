// What the port box's text names, on the system the test runs on: Linux and
// Windows (under Wine) run the same table.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transport/port_choice.h"

namespace pelmar::transport {
namespace {

TEST(PortChoiceTest, WindowsPortNamesGiveTheirNumber) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {
      {"COM3", 3},   {"com3", 3},     {"\\\\.\\COM3", 3}, {"Com12 ", 12},  {" \\\\.\\COM7", 7},
      {"\tcom2", 2}, {"COM300", 300}, {"COM", {}},        {"COM 3", {}},   {"COM3x", {}},
      {"COM-3", {}}, {"COMA", {}},    {"3", {}},          {"\\\\.\\", {}}, {"\\\\.\\LPT1", {}},
      {"xCOM3", {}}, {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseComPortName(c.text), c.number) << c.text;
}

TEST(PortChoiceTest, TextIsReadAsANetworkFormAPathAPortNameOrANumber) {
  const std::optional<PortChoice> network = ReadPortChoice("udp:127.0.0.1:52381");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->kind, PortChoice::Kind::Network);

  const std::optional<PortChoice> path = ReadPortChoice("/dev/ttyUSB0");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->kind, PortChoice::Kind::Path);
  EXPECT_EQ(path->text, "/dev/ttyUSB0");

  const std::optional<PortChoice> number = ReadPortChoice("  7");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->kind, PortChoice::Kind::Number);
  EXPECT_EQ(number->number, 7);

  EXPECT_FALSE(ReadPortChoice(""));
  EXPECT_FALSE(ReadPortChoice("ttyUSB0"));

  // "COM3" is port 3 where the system names its ports so, and names nothing elsewhere.
  for (const char* name : {"COM3", "com3", "\\\\.\\COM3"}) {
    const std::optional<PortChoice> com = ReadPortChoice(name);
    if (!SystemNamesComPorts()) {
      EXPECT_FALSE(com) << name;
      continue;
    }
    ASSERT_TRUE(com) << name;
    EXPECT_EQ(com->kind, PortChoice::Kind::Number);
    EXPECT_EQ(com->number, 3);
    EXPECT_EQ(PortName(*com), "COM3");
  }
}

}  // namespace
}  // namespace pelmar::transport
