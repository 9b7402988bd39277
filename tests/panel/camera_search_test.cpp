// Find Camera on what only a real line or socket shows, against the real
// serial code on a pty and real sockets on loopback, with the virtual camera
// at the other end: the line's settings before and after, the speeds as the
// device runs at them, ports the system cannot open, the network forms. The
// cases on every camera kind are in camera_search_panel_test.cpp.
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/traffic_decoder.h"
#include "panel/camera_search.h"
#include "sim/posix/virtual_camera.h"
#include "support/counting_progress.h"
#include "support/posix/loopback_port.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/process.h"
#include "support/posix/scoped_extra_port.h"
#include "system/posix/file_descriptor.h"

namespace pelmar::panel {
namespace {

using sim::Bytes;
using testing::CountingProgress;
using testing::ErrorBox;

// The line's settings as a program outside Pelmar sees them.
std::optional<termios> LineSettings(const std::string& device) {
  const system::FileDescriptor fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  termios settings{};
  if (fd.get() < 0 || tcgetattr(fd.get(), &settings) != 0) return std::nullopt;
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         cfgetispeed(&a) == cfgetispeed(&b);
}

class FindCamera : public testing::PanelFixture {
 protected:
  std::optional<CameraSearch> Find(CountingProgress& progress) {
    std::optional<CameraSearch> search;
    Act([&] { search = station.finder.FindCamera(progress); });
    return search;
  }
};

// Each line: the speed found, the cameras and what each says of itself;
// the line itself as it was before the search.
TEST_F(FindCamera, FindsTheSpeedAndEveryCameraOnTheLine) {
  struct Case {
    const char* what;
    std::uint32_t speed;
    int chain;  // 0: one camera
    std::optional<sim::VersionBytes> version;
    std::string summary;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one camera at 38400",
       38400,
       0,
       std::nullopt,
       "1 camera at 38400 baud",
       {"1\t0001\t504D\t0100\t02"}},
      {"a chain of three at 115200",
       115200,
       3,
       std::nullopt,
       "3 cameras at 115200 baud",
       {"1\t0001\t504D\t0100\t02", "2\t0001\t504D\t0100\t02", "3\t0001\t504D\t0100\t02"}},
      {"a camera of another make at 9600",
       9600,
       0,
       sim::VersionBytes{0x00, 0x20, 0x04, 0x66, 0x12, 0x34, 0x01},
       "1 camera at 9600 baud",
       {"1\t0020\t0466\t1234\t01"}},
      {"a camera at 2400, tried last",
       2400,
       0,
       std::nullopt,
       "1 camera at 2400 baud",
       {"1\t0001\t504D\t0100\t02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.lineSpeed = c.speed});
    if (c.chain != 0) camera->MakeChain(c.chain);
    if (c.version) camera->SetVersion(*c.version);
    if (c.chain != 0) {
      // A chain answers its addresses once they are set.
      view.texts[kPortBox] = camera->devicePath();
      view.texts[kSpeedBox] = std::to_string(c.speed);
      Act([&] { panel.OnOpen(); });
      ASSERT_TRUE(station.chain.OnSetCameraAddresses());
      Act([&] { panel.link().port().Close(); });
    }
    view.texts[kPortBox] = camera->devicePath();
    const std::optional<termios> before = LineSettings(camera->devicePath());
    CountingProgress progress;
    const std::optional<CameraSearch> search = Find(progress);
    ASSERT_TRUE(search);
    EXPECT_EQ(SearchSummary(*search), c.summary);
    EXPECT_EQ(FoundCameraLines(*search), c.lines);
    EXPECT_EQ(progress.finished, 1);
    EXPECT_FALSE(panel.link().port().IsOpen()) << "a port closed before stays closed";
    const std::optional<termios> after = LineSettings(camera->devicePath());
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(SameSettings(*before, *after));
    // Nothing that moves or sets up a camera went out: the IF_Clear and
    // version inquiries alone.
    for (const Bytes& message : camera->Received()) {
      EXPECT_TRUE(protocol::IsVersionInquiry(message) ||
                  message == Bytes({0x88, 0x01, 0x00, 0x01, 0xFF}) ||
                  message == Bytes({0x88, 0x30, 0x01, 0xFF}))
          << link::HexBytes(message);
    }
  }
}

// An open port is put back at its speed; accepting the result opens it at
// the speed found, on the first camera's address.
TEST_F(FindCamera, PutsTheLineBackUnlessTheOperatorTakesTheResult) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    camera = std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{.lineSpeed = 19200});
    view.texts[kPortBox] = camera->devicePath();
    view.texts[kSpeedBox] = "9600";
    view.texts[kAddressBox] = "4";
    Act([&] { panel.OnOpen(); });
    view.answerYes = accept;
    view.questions.clear();
    CountingProgress progress;
    Act([&] { station.finder.OnFindCamera(progress); });
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_NE(view.questions[0].find("1 camera answered at 19200 baud"), std::string::npos);
    EXPECT_NE(view.questions[0].find("Use 19200 baud and camera address 1?"), std::string::npos);
    ASSERT_TRUE(panel.link().port().IsOpen());
    const std::optional<termios> line = LineSettings(camera->devicePath());
    ASSERT_TRUE(line);
    EXPECT_EQ(cfgetospeed(&*line), accept ? B19200 : B9600);
    EXPECT_EQ(view.texts[kSpeedBox], accept ? "19200" : "9600");
    EXPECT_EQ(view.texts[kAddressBox], accept ? "1" : "4");
    Act([&] { panel.link().port().Close(); });
  }
}

// The IF_Clear comes back round and camera 1 gives no version in the fixed
// wait: a camera slow to answer is waited for and found, and said to be
// slow; a chain whose cameras were never addressed is told to be set.
TEST_F(FindCamera, TellsASlowCameraFromAChainWithoutAddresses) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    sim::Behaviour behaviour;
    std::string summaryStart;
    std::vector<std::string> resultHas;
    bool found;
  };
  const Case cases[] = {
      {"a camera that answers after 250 ms",
       {.processingDelay = 250ms},
       "1 camera at 9600 baud; camera 1 answers slowly, after ",
       {"1 camera answered at 9600 baud", "Camera 1: vendor 0x0001, model 0x504D",
        "(slow: answered after ", "A slow camera, not a chain without addresses"},
       true},
      {"a chain never addressed",
       {.style = sim::ReplyStyle::Unaddressed},
       "a chain answered at 9600 baud, but no camera at an address",
       {"(the IF_Clear came back round), but no camera answered at an address from 1 to 7",
        "Set Camera Addresses"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera = std::make_unique<sim::VirtualCamera>(1, c.behaviour);
    view.texts[kPortBox] = camera->devicePath();
    view.messages.clear();
    view.questions.clear();
    CountingProgress progress;
    Act([&] { station.finder.OnFindCamera(progress); });
    ASSERT_TRUE(station.finder.lastSearch());
    EXPECT_EQ(SearchSummary(*station.finder.lastSearch()).rfind(c.summaryStart, 0), 0u)
        << SearchSummary(*station.finder.lastSearch());
    const std::string text = c.found ? (view.questions.empty() ? "" : view.questions[0])
                                     : (view.messages.empty() ? "" : view.messages[0].text);
    for (const std::string& part : c.resultHas) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
    }
    EXPECT_EQ(text.find(c.found ? "Set Camera Addresses" : "slow"), std::string::npos) << text;
    EXPECT_EQ(FoundCameraLines(*station.finder.lastSearch()).size(), c.found ? 1u : 0u);
  }
}

// A port that cannot be opened at all: the system's words, then which
// device the search tried, or why a number names none here.
TEST_F(FindCamera, APortThatDoesNotOpenIsNamed) {
  const std::string gone = "/tmp/pelmar-no-such-dir/cam0";
  const testing::ScopedExtraPort registered(242, gone);
  const struct {
    const char* what;
    std::string box;
    std::string second;
  } cases[] = {
      {"a path", gone, "Find Camera could not open " + gone + "."},
      {"a number whose device is gone", "242",
       "Find Camera could not open " + gone + " (port 242)."},
      {"the demo's number outside the demo", "200",
       "Find Camera could not open port 200: it names no device here. Port 200 is the "
       "virtual camera of pelmar --demo, there only inside that window."},
      {"a number beyond the table", "150",
       "Find Camera could not open port 150: it names no device (the ports are 1 to 128, and "
       "200 to 255 while a program has named them)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view.messages.clear();
    view.texts[kPortBox] = c.box;
    CountingProgress progress;
    Act([&] { station.finder.OnFindCamera(progress); });
    EXPECT_EQ(progress.finished, 1);
    const testing::RecordedMessage box{"No such file or directory\n" + c.second, std::nullopt,
                                       model::MessageIcon::Error};
    EXPECT_EQ(view.messages, std::vector<testing::RecordedMessage>{box});
    EXPECT_FALSE(panel.link().port().IsOpen());
  }
}

// On the network the form named is tried on its port; a host alone is
// tried in every form on its usual port, and the answer names the form.
TEST_F(FindCamera, OnTheNetworkNamesTheFormThatAnswered) {
  for (const sim::Transport form :
       {sim::Transport::Udp, sim::Transport::UdpRaw, sim::Transport::Tcp}) {
    SCOPED_TRACE(testing::TransportName(form));
    camera = testing::MakeCamera(form);
    view.texts[kPortBox] = camera->portText();
    CountingProgress progress;
    const std::optional<CameraSearch> search = Find(progress);
    ASSERT_TRUE(search);
    EXPECT_EQ(SearchSummary(*search), "1 camera at " + camera->portText());
    EXPECT_EQ(FoundCameraLines(*search), std::vector<std::string>{"1\t0001\t504D\t0100\t02"});
  }
}

TEST_F(FindCamera, AHostAloneIsTriedInEveryForm) {
  // An address of loopback's own for this process (a process number fits in
  // three bytes), so that the usual ports are free there even while other
  // runs of this test go on beside it; the datagram forms' ports are held by
  // sockets that read nothing, so that no socket bound to every address on
  // them answers in the camera's place.
  const auto pid = static_cast<unsigned>(::getpid());
  const std::string host = "127." + std::to_string(64 + ((pid >> 16) & 63)) + "." +
                           std::to_string((pid >> 8) & 255) + "." + std::to_string(pid & 255);
  system::FileDescriptor heldUdp;
  system::FileDescriptor heldUdpRaw;
  try {
    heldUdp = testing::HoldPort(SOCK_DGRAM, host, 52381);
    heldUdpRaw = testing::HoldPort(SOCK_DGRAM, host, 1259);
    camera =
        std::make_unique<sim::VirtualCamera>(1, sim::Behaviour{}, sim::Transport::Tcp, 5678, host);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the usual ports are not free at " << host << ": " << e.what();
  }
  view.texts[kPortBox] = host;
  CountingProgress progress;
  const std::optional<CameraSearch> search = Find(progress);
  ASSERT_TRUE(search);
  EXPECT_EQ(progress.steps,
            (std::vector<std::string>{
                "Trying udp:" + host + ":52381", "Trying udp-raw:" + host + ":1259",
                "Trying tcp:" + host + ":5678", "Asking camera 2", "Asking camera 3",
                "Asking camera 4", "Asking camera 5", "Asking camera 6", "Asking camera 7"}));
  EXPECT_EQ(SearchSummary(*search), "1 camera at tcp:" + host + ":5678");
  // Offered as the port to use.
  view.answerYes = true;
  Act([&] { station.finder.UseFoundCamera(*search); });
  EXPECT_EQ(view.texts[kPortBox], "tcp:" + host + ":5678");
  EXPECT_TRUE(panel.link().port().IsOpen());
}

// pelmar-cli find: a line per camera, the summary last, the trace's steps;
// the line's settings as stty sees them, unchanged.
TEST(PelmarCliFind, PrintsEachCameraAndWhereItAnswered) {
  sim::VirtualCamera camera(1, sim::Behaviour{.lineSpeed = 38400});
  sim::VirtualCamera silent(1, sim::Behaviour{.style = sim::ReplyStyle::Silent});
  const testing::ProcessResult sttyBefore =
      testing::RunProcess({"stty", "-F", silent.devicePath(), "-g"});

  const testing::ProcessResult found =
      testing::RunProcess({PELMAR_CLI_PATH, "--trace", "find", camera.devicePath()});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "1\t0001\t504D\t0100\t02\n1 camera at 38400 baud\n");
  EXPECT_NE(found.err.find("# Trying 38400 baud\n"), std::string::npos);
  EXPECT_NE(found.err.find("Version reply: vendor 0x0001, model 0x504D, ROM 0x0100, 2 sockets"),
            std::string::npos);

  const testing::ProcessResult nothing =
      testing::RunProcess({PELMAR_CLI_PATH, "find", silent.devicePath()});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "no camera answered\n");
  EXPECT_EQ(testing::RunProcess({"stty", "-F", silent.devicePath(), "-g"}).out, sttyBefore.out);

  const testing::ProcessResult demo = testing::RunProcess({PELMAR_CLI_PATH, "find", "200"});
  EXPECT_EQ(demo.status, 1);
  EXPECT_EQ(demo.err,
            "pelmar-cli: No such file or directory\n"
            "  Find Camera could not open port 200: it names no device here. Port 200 is the "
            "virtual camera of pelmar --demo, there only inside that window.\n");
}

}  // namespace
}  // namespace pelmar::panel
