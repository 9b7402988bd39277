// The panel's "Open" on Windows with a recording view: what each port box
// text leads to when no camera is behind it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "panel/action_boundary.h"
#include "panel/camera_search.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "support/fake_panel_view.h"
#include "transport/serial_exception.h"

namespace pelmar::panel {
namespace {

using pelmar::testing::ErrorBox;
using pelmar::testing::FakePanelView;
using pelmar::testing::RecordedMessage;

std::string SystemText(DWORD code) {
  char text[512];
  transport::CSerialException(code).DescribeError(text, sizeof text);
  return text;
}

// The box for a code: the system's text, or the panel's own words where the
// system has none (Wine has no text for some Windows sockets codes).
std::string BoxText(DWORD code) {
  const std::string text = SystemText(code);
  return text.empty() ? "Internal application error." : text;
}

class PanelWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    view.texts[kAddressBox] = "1";
    view.texts[kSpeedBox] = "9600";
    station.StartUp();
    view.messages.clear();
  }
  void Open(const std::string& portText) {
    view.texts[kPortBox] = portText;
    RunPanelAction(station, [&] { panel.OnOpen(); });
  }

  FakePanelView view;
  Station station{view};
  Panel& panel = station.panel;
};

// Nothing answered on a COM port: beside the checks every system has, the
// ones Windows needs, where a port's use hangs on the adapter's driver.
TEST(FindCameraWin32, NothingFoundNamesDeviceManagerAndTheAdaptersDriver) {
  CameraSearch search;
  search.searched = "3";
  search.portName = "COM3";
  search.tried = {"9600", "19200", "38400", "115200", "4800", "2400"};
  const std::string text = SearchResultText(search);
  EXPECT_EQ(text.rfind("No camera answered on COM3 at 9600, 19200, 38400, 115200, 4800 or 2400 "
                       "baud.\n\nCheck next:\n",
                       0),
            0u)
      << text;
  for (const char* check : {"cable", "power", "Device Manager", "Ports (COM & LPT)", "driver",
                            "Set Camera Addresses"}) {
    EXPECT_NE(text.find(check), std::string::npos) << check << " in\n" << text;
  }
}

TEST_F(PanelWin32, EachPortTextThatOpensNothingShowsWhy) {
  struct Case {
    const char* portText;
    RecordedMessage box;
  };
  const Case cases[] = {
      {"", ErrorBox("Please select a comport!")},
      {"COMX", ErrorBox("Please select a comport!")},
      // COM200 is mapped to nothing under Wine and on any ordinary machine;
      // its Windows names reach the same open.
      {"200", {SystemText(ERROR_FILE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      {"COM200", {SystemText(ERROR_FILE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      {"\\\\.\\com200",
       {SystemText(ERROR_FILE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      {"256", {SystemText(ERROR_FILE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      {"/dev/ttyUSB0", {SystemText(ERROR_PATH_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      // A port that is no number: refused before any socket, with the resolver's text.
      {"udp:127.0.0.1:0", {BoxText(WSATYPE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
      {"tcp:127.0.0.1:http", {BoxText(WSATYPE_NOT_FOUND), std::nullopt, model::MessageIcon::Error}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portText);
    view.messages.clear();
    Open(c.portText);
    EXPECT_EQ(view.messages, std::vector<RecordedMessage>{c.box});
    EXPECT_FALSE(view.enabled[kConnectButton]);
  }
}

}  // namespace
}  // namespace pelmar::panel
