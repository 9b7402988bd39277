// The demo as the programs start it: both of its cameras answer a first
// "Connect" over the example file with the demo's values, through the panel
// as the window drives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "sim/demo.h"
#include "support/posix/panel_fixture.h"

namespace pelmar::sim {
namespace {

using DemoTest = pelmar::testing::PanelFixture;

TEST_F(DemoTest, EachCameraAnswersEveryRowOfTheExample) {
  const std::unique_ptr<Demo> demo = StartDemo();
  EXPECT_EQ(demo->OfferedPorts(), std::vector<std::string>{demo->NetworkCamera()});
  EXPECT_EQ(demo->NetworkCamera().rfind("udp:127.0.0.1:", 0), 0u) << demo->NetworkCamera();
  SetReplySupport(true);
  view.nextChoice = PELMAR_SOURCE_DIR "/examples/ptz-camera.csv";
  Act([&] { panel.OnBrowseCommandFile(); });
  ASSERT_EQ(panel.table().sliderCount, 20);
  // The serial chain of one, which the demo opens, and the network camera.
  for (const std::string& port : {demo->PortToOpen(), demo->NetworkCamera()}) {
    SCOPED_TRACE(port);
    view.texts[panel::kPortBox] = port;
    Act([&] { panel.OnOpen(); });
    ASSERT_TRUE(panel.link().port().IsOpen());
    Act([&] { panel.OnConnect(); });
    EXPECT_TRUE(view.messages.empty());
    for (int row = 0; row < 20; ++row) EXPECT_NE(ValueBox(row), "---") << NameBox(row);
    // The demo's zoom 0x0800 and focus 0x2000, and its IR cut filter in.
    EXPECT_EQ(ValueBox(1), "2048");
    EXPECT_EQ(ValueBox(3), "8192");
    EXPECT_EQ(ValueBox(19), "Day");
    panel.link().port().Close();
    view.messages.clear();
  }
}

// The demo's serial camera is a daisy chain of one: "Set Camera Addresses"
// finds it.
TEST_F(DemoTest, SerialCameraIsAChainOfOne) {
  const std::unique_ptr<Demo> demo = StartDemo();
  view.texts[panel::kPortBox] = demo->PortToOpen();
  Act([&] { panel.OnOpen(); });
  ASSERT_TRUE(panel.link().port().IsOpen());
  Act([&] { station.chain.OnSetCameraAddresses(); });
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "1 camera(s) found: addresses 1 to 1");
  panel.link().port().Close();
}

}  // namespace
}  // namespace pelmar::sim
