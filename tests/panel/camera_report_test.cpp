// The camera report as the panel composes it, against a panel on a real pty
// with the virtual camera at the other end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel/camera_report.h"
#include "panel/control_ids.h"
#include "support/posix/panel_fixture.h"

namespace pelmar::panel {
namespace {

using pelmar::testing::PanelFixture;

constexpr const char* kCommands =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n";

// The version the virtual camera gives: vendor 0x0001, model 0x0519, ROM
// 0x0123, 2 sockets.
const sim::VersionBytes kVersion{0x00, 0x01, 0x05, 0x19, 0x01, 0x23, 0x02};

// A search that nobody cancels.
class GoOn final : public SearchProgress {
 public:
  bool Continue(std::string_view, int, int) override { return true; }
};

class CameraReportTest : public PanelFixture {
 protected:
  std::string Report(std::vector<transport::PortDescription> ports = {}) {
    return CameraReportText(station, view, {"Pelmar, Version 1.4", "pelmar", std::move(ports)});
  }
};

void ExpectEachText(const std::string& report, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    EXPECT_NE(report.find(text), std::string::npos) << "no \"" << text << "\" in\n" << report;
  }
}

TEST_F(CameraReportTest, HoldsEverySectionOfAPanelInUse) {
  StartCamera();
  camera->SetInquiryValue({0x04, 0x4C}, {0x14});
  camera->SetVersion(kVersion);
  SetReplySupport(true);
  // Line 3 is refused; the check says so in the report.
  Load(std::string(kCommands) + "Broken,1,3,0,01,04,00,00,00,3,1,0,02\n");
  Act([&] { panel.OnCommandButton(1); });
  GoOn progress;
  std::optional<CameraSearch> search;
  Act([&] { search = station.finder.FindCamera(progress); });
  ASSERT_TRUE(search);
  ASSERT_EQ(search->CameraCount(), 1) << SearchResultText(*search);

  const std::string device = camera->devicePath();
  const std::string report =
      Report({{3, device, "FT232R USB UART", "/dev/serial/by-id/usb-FTDI_FT232R-if00"}});
  ExpectEachText(report, {
                             "Pelmar\n------\nVersion: Pelmar, Version 1.4\nSystem: Linux ",
                             "\nPort\n----\nPort box: " + device + "\nOpen: yes\n",
                             "Number: 3\nDevice: " + device +
                                 "\nThe system says: FT232R USB UART\n"
                                 "By-id name: /dev/serial/by-id/usb-FTDI_FT232R-if00\n",
                             "\nLine settings\n-------------\nSpeed: 9600 baud, 8 data bits, no "
                             "parity, 1 stop bit, no flow control\nCamera address: 1\n",
                             "Reply support: on\nFast replies: off\n",
                             "\nFind Camera\n-----------\nSearched: " + device + '\n' +
                                 SearchResultText(*search) + '\n',
                             "Camera 1: vendor 0x0001, model 0x0519, ROM 0x0123, 2 sockets",
                             "\nCommand file\n------------\nFile: " + file->path() + "\nCheck:\n",
                             "line 3: Error: VISCA csv-file: Illegal [width]-column",
                             "row\t1\tGain\t",
                             "button\t1\tPower On\n",
                             "\nTraffic\n-------\n",
                             "# wall-clock\tms since Open",
                             "\t81 01 04 00 02 FF\t",
                             "button 1 \"Power On\" command",
                         });
}

TEST_F(CameraReportTest, AFreshPanelSaysWhatItHasNot) {
  view.texts[kPortBox] = "";
  ExpectEachText(Report(), {"Port box: (empty)\nOpen: no\nThe box names no port.\n",
                            "Speed box: 9600 (no port open)\n", "No search in this session.\n",
                            "\nCommand file\n------------\nNone loaded.\n",
                            "\nTraffic\n-------\n0 messages held\n"});
}

// The port box's port among those present: by number, by device, by its
// stable name; a network camera is named as typed.
TEST_F(CameraReportTest, DescribesThePortTheBoxNames) {
  const std::vector<transport::PortDescription> ports{
      {1, "/dev/ttyS0", "16550A", ""},
      {5, "/dev/ttyUSB0", "Prolific PL2303", "/dev/serial/by-id/usb-Prolific-port0"}};
  struct Case {
    const char* what;
    std::string box;
    std::string expected;
  };
  const Case cases[] = {
      {"a number", "5", "Number: 5\nDevice: /dev/ttyUSB0\nThe system says: Prolific PL2303\n"},
      {"a device", "/dev/ttyS0",
       "Number: 1\nDevice: /dev/ttyS0\nThe system says: 16550A\n"
       "By-id name: (none)\n"},
      {"a by-id name", "/dev/serial/by-id/usb-Prolific-port0", "Number: 5\n"},
      {"a port that is not present", "/dev/ttyACM7",
       "Device: /dev/ttyACM7\nThe system lists no such port among those present.\n"},
      {"a network camera", "udp:127.0.0.1:52381", "Network camera: udp:127.0.0.1:52381\n"},
      {"a tab in the box", "/dev/tty\tX", "Port box: /dev/tty\\tX\n"},
      {"a Windows device path", "\\\\.\\COM3", "Port box: \\\\.\\COM3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.texts[kPortBox] = c.box;
    ExpectEachText(Report(ports), {c.expected});
  }
}

// A path as the system spells it: Windows' backslashes once, a control
// character escaped.
TEST_F(CameraReportTest, NamesTheCommandFileAsTheSystemSpellsIt) {
  view.texts[kFileNameBox] = "C:\\Program Files\\Pelmar\\ptz\tcamera.csv";
  ExpectEachText(Report(), {"\nFile: C:\\Program Files\\Pelmar\\ptz\\tcamera.csv\n"});
}

// The rows a check of the file gives are named as the file's start; what
// the panel shows now follows them. With reply support off the traffic
// holds no replies, and the report says why.
TEST_F(CameraReportTest, TellsTheFilesStartFromThePanelAndWhyNoRepliesAreListed) {
  StartCamera();
  SetReplySupport(false);
  Load(kCommands);
  Act([&] { panel.OnTrackbarScroll(kThumbPosition, 6, kSliderRows[0].trackbar); });
  const std::string report = Report();
  ExpectEachText(report, {"Check: nothing refused, dropped or passed over.\n"
                          "row\t1\tGain\t16\t0\t7\t0\nbutton\t1\tPower On\n"
                          "The rows above are as the file starts the panel, before any camera's "
                          "value; as the panel shows them now:\nrow\t1\tGain\t22\t0\t7\t6\n",
                          "\nTraffic\n-------\n1 message held\nReply support is off: the panel "
                          "writes its commands without reading the camera's replies, so none are "
                          "listed.\n"});
  SetReplySupport(true);
  EXPECT_EQ(Report().find("Reply support is off"), std::string::npos);
}

// A device path the system lists no port for, such as a pseudo-terminal or
// a link to one, is still described: where it leads and what it is.
TEST_F(CameraReportTest, DescribesADevicePathTheSystemDoesNotList) {
  StartCamera();
  const std::string device = camera->devicePath();
  const std::string link = ::testing::TempDir() + "pelmar-report-link";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
  const std::string found = "Found: " + device +
                            ", a pseudo-terminal: a program (such as pelmar-camera) or a terminal "
                            "at its other end, no serial adapter\n";
  const struct {
    const char* what;
    std::string box;
  } cases[] = {{"the device", device}, {"a link to it", link}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view.texts[kPortBox] = c.box;
    ExpectEachText(Report(), {"Device: " + c.box +
                              "\nThe system lists no such port among those present.\n" + found});
  }
  std::filesystem::remove(link);
  view.texts[kPortBox] = "/dev/pelmar-nothing";
  EXPECT_EQ(Report().find("Found: "), std::string::npos);
}

}  // namespace
}  // namespace pelmar::panel
