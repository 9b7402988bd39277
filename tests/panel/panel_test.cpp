/*
 * Drives the panel through its action handlers and checks what that leaves in a fake view: box
 * texts, trackbars, enabled buttons, message boxes and, where order matters, the view's log. Tests
 * that need a live port open a virtual camera on a pty and compare the bytes it took in. Reply
 * support decides what a load shows: without it the rows appear at once, with it they stay "---"
 * until OnConnect has swept the camera. Table, settings and port carry over between the actions of
 * a test, so later checks rest on earlier steps. The last test covers the clamping of the
 * in-memory trackbars alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/panel_fixture.h"
#include "support/posix/scoped_extra_port.h"
#include "support/reply_moods.h"

namespace pelmar::panel {
namespace {

using pelmar::testing::ErrorBox;
using pelmar::testing::RecordedMessage;
using sim::Bytes;
using sim::ReplyStyle;

// Row 1: a range of 8 values from 16 with an inquiry. Row 2: a list with an
// inquiry. Row 3: a range without inquiry. Two buttons.
constexpr const char* kCommands =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "WB,1,3,3,01,04,35,00,00,1,4,0,0,1,2,1,,,,,,,,,,,Auto,Indoor,Outdoor,Twin\n"
    "Speed,1,3,0,01,04,99,00,00,2,100,1,5\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n"
    "Power Off,1,3,0,01,04,00,00,00,1,1,0,03\n";

using PanelTest = pelmar::testing::PanelFixture;

// Nothing has been loaded or opened yet, so rows and buttons carry the placeholder "---". Later
// tests read the same placeholder as the sign that a row has not been drawn.
TEST_F(PanelTest, StartsBlankWithConnectOff) {
  for (int s = 0; s < 20; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(NameBox(s), "---");
    EXPECT_EQ(ValueBox(s), "---");
    EXPECT_EQ(Trackbar(s).maximum, 0);
  }
  for (int id : kCommandButtons) EXPECT_EQ(view.texts[id], "---");
  EXPECT_FALSE(view.enabled[kConnectButton]);
  EXPECT_EQ(panel.settings().cameraAddress, 1);
  EXPECT_EQ(panel.table().commandFileChosen, 0);
  EXPECT_TRUE(view.messages.empty());
}

// Reply support is off here, so the load alone draws the rows, with no camera and no Connect.
// Position 0 shows the first value of a row: Gain starts at hex 10, so 16, WB at its first label,
// Speed at 5. Gain's 8 values give positions 0 to 7.
TEST_F(PanelTest, LoadWithoutReplySupportShowsEveryRowAtPositionZero) {
  Load(kCommands);
  EXPECT_EQ(NameBox(0), "Gain");
  EXPECT_EQ(ValueBox(0), "16");
  EXPECT_EQ(Trackbar(0).maximum, 7);
  EXPECT_EQ(NameBox(1), "WB");
  EXPECT_EQ(ValueBox(1), "Auto");
  EXPECT_EQ(ValueBox(2), "5");
  EXPECT_EQ(NameBox(3), "---") << "rows beyond the file stay blank";
  EXPECT_EQ(view.texts[kCommandButtons[0]], "Power On");
  EXPECT_EQ(view.texts[kCommandButtons[1]], "Power Off");
  EXPECT_EQ(view.texts[kCommandButtons[2]], "---");
  EXPECT_EQ(view.texts[kFileNameBox], file->path());
  EXPECT_EQ(view.chooserFilters.size(), 2u);
  EXPECT_EQ(view.chooserFilters[0].description, "CSV Files");
  EXPECT_EQ(view.chooserFilters[0].pattern, "*.csv");
  EXPECT_EQ(view.chooserFilters[1].pattern, "*.*");
}

TEST_F(PanelTest, RowOfNoValuesOffersPositionZeroAlone) {
  Load("Empty,1,3,3,01,04,36,00,00,1,0,1,00\n");
  EXPECT_EQ(NameBox(0), "Empty");
  EXPECT_EQ(Trackbar(0).minimum, 0);
  EXPECT_EQ(Trackbar(0).maximum, 0) << "0 to -1 holds its minimum alone, as the window's does";
  EXPECT_EQ(Trackbar(0).position, 0);
}

TEST_F(PanelTest, ThumbReleaseWithThePortClosedShowsTheValueThenComplains) {
  Load(kCommands);
  // Loading writes to the log as well; clearing it leaves just what the release does, in order.
  view.log.clear();
  Release(0, 3);
  // Position 3 of a range from 16 gives 19. The row is updated and its position stored before the
  // closed port is noticed, and the failure rolls neither back.
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"text 1008 19", "message COMPORT is not opened yet"}));
  EXPECT_EQ(panel.table().sliderPositions[0], 3);
  EXPECT_EQ(view.messages.back(), ErrorBox("COMPORT is not opened yet"));
}

// A sweep draws the rows one at a time as their answers come in. The first inquiry returns 0x12,
// which is 18 in the range from 16; the second fails, so WB and what follows it, Speed without an
// inquiry and the buttons included, keep "---".
TEST_F(PanelTest, SerialFaultInTheMiddleOfASweepStopsIt) {
  SetReplySupport(true);
  StartCamera({ReplyStyle::Normal, {}, 0x02, 2});  // hangs up on the second inquiry
  Load(kCommands);
  camera->SetInquiryValue({0x04, 0x4C}, {0x12});
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(ValueBox(0), "18");
  EXPECT_EQ(NameBox(1), "---");
  EXPECT_EQ(NameBox(2), "---");
  EXPECT_EQ(view.texts[kCommandButtons[0]], "---");
  // Still 1 after a broken sweep; a complete one sets it to 0.
  EXPECT_EQ(panel.table().freshLoad, 1);
  // The pty hung up is a serial device gone, which the lost port follows
  // as in every window.
  EXPECT_EQ(view.messages,
            (std::vector<RecordedMessage>{
                pelmar::testing::FailureBox("Input/output error"),
                {"The device of port " + camera->portText() +
                     " is gone. Pelmar opens it again, with the same settings, when it is back.",
                 std::nullopt, model::MessageIcon::Warning}}));

  // The panel carries on: a new camera opens on the next "Open".
  view.messages.clear();
  // The command file is not loaded again: the table outlives the lost port, so opening and
  // connecting are enough to draw the missed rows.
  StartCamera();
  Act([&] { panel.OnConnect(); });
  EXPECT_EQ(NameBox(2), "Speed");
  EXPECT_TRUE(view.messages.empty());
}

// A front end told to stop asks the panel through its stop request: a sweep
// then ends before its next exchange, and no box shows once the stop is
// asked, not even the one of the exchange under way.
TEST(PanelStop, AStopAskedForEndsTheSweepBetweenTwoExchangesAndHidesItsBoxes) {
  // Six rows with an inquiry each, all left unanswered.
  constexpr const char* kSixInquiries =
      "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
      "WB,1,3,3,01,04,35,00,00,1,4,0,0,1,2,1,,,,,,,,,,,Auto,Indoor,Outdoor,Twin\n"
      "Iris,1,3,3,01,04,4B,00,00,1,8,1,10\n"
      "Shutter,1,3,3,01,04,4A,00,00,1,8,1,10\n"
      "Bright,1,3,3,01,04,4D,00,00,1,8,1,10\n"
      "Aperture,1,3,3,01,04,42,00,00,1,8,1,10\n";
  // The inquiries are what reaches the camera, the boxes what the user sees. They differ by one
  // when the stop comes during an exchange, which still runs out but without its box. With the
  // stop at inquiry 3, rows 1 and 2 give boxes, row 3 is asked without one, and rows 4 to 6 are
  // not asked.
  struct Case {
    const char* what;
    std::size_t stopAtInquiry;  // asked as the camera takes this one in; 0: never
    bool stopBeforeTheSweep;
    std::size_t inquiries;
    std::size_t boxes;
    // Name in the sixth row after the sweep; "---" means the sweep ended before drawing it. A stop
    // during the sixth exchange comes too late for that, so the row is still drawn.
    const char* lastRowName;
  };
  const Case cases[] = {
      {"never asked: every row, every box", 0, false, 6, 6, "Aperture"},
      {"asked before the sweep: no exchange at all", 0, true, 0, 0, "---"},
      {"asked during the third exchange: it ends, boxless", 3, false, 3, 2, "---"},
      {"asked during the last exchange", 6, false, 6, 5, "Aperture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stop request and the camera's observer hold references to these two, so they are
    // declared first and outlive both panel and camera. A new set per case keeps one case's stop
    // out of the next.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> taken{0};
    pelmar::testing::FakePanelView caseView;
    caseView.texts[kAddressBox] = "1";
    caseView.texts[kSpeedBox] = "9600";
    Panel stoppable(caseView);
    stoppable.StartUp();
    stoppable.SetStopRequest([&stop] { return stop.load(); });
    sim::VirtualCamera silent(1, {ReplyStyle::Silent});
    silent.SetTrafficObserver([&](bool toCamera, std::span<const std::uint8_t>) {
      // Counting starts at 1, so a stopAtInquiry of 0 never matches.
      if (toCamera && ++taken == c.stopAtInquiry) stop = true;
    });
    caseView.texts[kPortBox] = silent.portText();
    caseView.checked[kReplySupportBox] = true;
    pelmar::testing::TempFile file(kSixInquiries);
    caseView.nextChoice = file.path();
    // Reply support goes on before the load so that the rows stay "---" until Connect; lastRowName
    // relies on this.
    RunAction(stoppable.messages(), [&] {
      stoppable.OnReplySupport();
      stoppable.OnOpen();
      stoppable.OnBrowseCommandFile();
    });
    ASSERT_TRUE(caseView.messages.empty());
    if (c.stopBeforeTheSweep) stop = true;
    RunAction(stoppable.messages(), [&] { stoppable.OnConnect(); });
    EXPECT_EQ(silent.Received().size(), c.inquiries);
    EXPECT_EQ(caseView.messages.size(), c.boxes);
    for (const RecordedMessage& box : caseView.messages) {
      EXPECT_EQ(box, ErrorBox("No VISCA response message"));
    }
    EXPECT_EQ(caseView.texts[kSliderRows[5].nameBox], c.lastRowName);
    // The box of any later action stays hidden as well.
    RunAction(stoppable.messages(), [&] { stoppable.OnHelpButton(); });
    // Help adds one box when no stop was asked, as in the first case; in the others the count
    // stays put.
    EXPECT_EQ(caseView.messages.size(), c.boxes + (stop ? 0 : 1));
  }
}

// An open closes the current port before anything else can fail, so a refused or failed open
// leaves the port closed and Connect off. The steps build on each other: the port opened here is
// the one the empty speed box later closes.
TEST_F(PanelTest, OpenChecksItsBoxesAndReopens) {
  Act([&] { panel.OnOpen(); });
  EXPECT_EQ(view.messages.back(), ErrorBox("Please select a comport!"));

  SetReplySupport(true);
  StartCamera();
  EXPECT_TRUE(panel.link().port().IsOpen());
  EXPECT_TRUE(view.enabled[kConnectButton]);
  Act([&] { panel.OnOpen(); });  // the same choice again: closed and reopened
  EXPECT_TRUE(panel.link().port().IsOpen());
  EXPECT_TRUE(view.enabled[kConnectButton]);

  view.texts[kSpeedBox] = "";
  Act([&] { panel.OnOpen(); });
  EXPECT_EQ(view.messages.back(), ErrorBox("Please select comport speed!"));
  EXPECT_FALSE(panel.link().port().IsOpen());
  EXPECT_FALSE(view.enabled[kConnectButton]);

  view.texts[kSpeedBox] = " 115200 ";  // blanks around a number are no typo
  view.texts[kPortBox] = "  129";      // no device has that number
  Act([&] { panel.OnOpen(); });
  EXPECT_EQ(view.messages.back(), (RecordedMessage{"No such file or directory", std::nullopt,
                                                   model::MessageIcon::Error}));
  // Port and speed are taken over once both boxes give a number, before the device is opened, so
  // they hold the new values although the open failed.
  EXPECT_EQ(panel.portNumber(), 129);
  EXPECT_EQ(panel.baudRate(), 115200);
  EXPECT_FALSE(panel.link().port().IsOpen());
  EXPECT_FALSE(view.enabled[kConnectButton]);

  view.texts[kPortBox] = "";
  Act([&] { panel.OnOpen(); });
  EXPECT_EQ(view.messages.back(), ErrorBox("Please select a comport!"));
}

// Text that gives no number names no port and no speed, like an empty box,
// and so does a speed that is not wholly a number: the port opened before is
// closed, and nothing is reopened in its place.
TEST_F(PanelTest, OpenRefusesTextThatGivesNoNumber) {
  // Each case spoils one box and leaves the other usable, so the message tells which was refused.
  // "96OO" ends in two letters O: reading its leading digits would give a speed of 96 instead of a
  // refusal.
  struct Case {
    const char* what;
    const char* port;
    const char* speed;
    const char* message;
  };
  const Case cases[] = {
      {"a Windows port name", "COM4", "9600", "Please select a comport!"},
      {"a device name", "ttyUSB0", "9600", "Please select a comport!"},
      {"a path without its slash", "dev/ttyUSB0", "9600", "Please select a comport!"},
      {"a sign alone", "+", "9600", "Please select a comport!"},
      {"blanks only", "   ", "9600", "Please select a comport!"},
      {"a speed in words", "241", "fast", "Please select comport speed!"},
      {"a speed after its unit", "241", "baud 9600", "Please select comport speed!"},
      {"a speed with a typo", "241", "96OO", "Please select comport speed!"},
      {"a speed before its unit", "241", "9600 baud", "Please select comport speed!"},
  };
  constexpr int kExtraPort = 241;
  camera = std::make_unique<sim::VirtualCamera>(1);
  // Ties number 241 to the camera's pty, so that "241" opens a device and a refusal cannot be
  // mistaken for a missing one. This local goes at the end of the test body, before the fixture's
  // camera does.
  const pelmar::testing::ScopedExtraPort extraPort(kExtraPort, camera->devicePath());
  ASSERT_TRUE(extraPort.registered());
  SetReplySupport(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Open a good port first; otherwise the closed port and disabled Connect checked below would
    // prove nothing.
    view.texts[kPortBox] = "  241";
    view.texts[kSpeedBox] = "19200";
    Act([&] { panel.OnOpen(); });
    ASSERT_TRUE(panel.link().port().IsOpen());
    ASSERT_TRUE(view.enabled[kConnectButton]);

    view.log.clear();
    view.messages.clear();
    view.texts[kPortBox] = c.port;
    view.texts[kSpeedBox] = c.speed;
    Act([&] { panel.OnOpen(); });
    EXPECT_EQ(view.messages, (std::vector<RecordedMessage>{ErrorBox(c.message)}));
    // The message stands alone in the log: no box text was rewritten, so what the user typed is
    // still there to correct.
    EXPECT_EQ(view.log, (std::vector<std::string>{std::string("message ") + c.message}));
    EXPECT_FALSE(panel.link().port().IsOpen());
    EXPECT_FALSE(view.enabled[kConnectButton]);
    // Refused text leaves the last accepted numbers in place, unlike a number whose device fails
    // to open.
    EXPECT_EQ(panel.portNumber(), kExtraPort);
    EXPECT_EQ(panel.baudRate(), 19200);
  }
}

// The row has 64 values from hex FFF0, 65520, sent as four bytes of one hex digit each, highest
// first. Position 15 reaches 65535, 16 wraps to 0, and 32 gives 65520 + 32 - 65536 = 16, sent as
// 00 00 01 00. Box and bytes must wrap alike, or the user reads a value the camera did not get.
TEST_F(PanelTest, RangeValueBoxShowsTheWrappedValueThatIsSent) {
  struct Case {
    int position;
    const char* text;
    Bytes sent;
  };
  const Case cases[] = {
      {15, "65535", {0x81, 0x01, 0x04, 0x47, 0x0F, 0x0F, 0x0F, 0x0F, 0xFF}},
      {16, "0", {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {32, "16", {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x01, 0x00, 0xFF}},
  };
  StartCamera();
  Load("Wrap,1,3,0,01,04,47,00,00,4,64,1,FFF0\n");
  EXPECT_EQ(ValueBox(0), "65520");
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Release(0, c.position);
    // The camera keeps its earlier messages, so the expected count grows with each release;
    // without the wait, back() could still be the previous command.
    ASSERT_TRUE(camera->WaitForReceived(++sent, std::chrono::seconds(1)));
    EXPECT_EQ(camera->Received().back(), c.sent);
    EXPECT_EQ(ValueBox(0), c.text);
  }
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(PanelTest, BrowseCancelledFailingAndWithReplySupport) {
  // An empty choice stands for a cancelled chooser: it is shown once, and no file counts as
  // chosen.
  view.nextChoice.reset();
  Act([&] { panel.OnBrowseCommandFile(); });
  EXPECT_EQ(panel.table().commandFileChosen, 0);
  EXPECT_EQ(view.chooserShown, 1);

  Load(kCommands);
  Release(0, 2);  // port closed: a box, but the row moves
  view.messages.clear();
  // Under a folder of this test's own, where nobody can have made it.
  const testing::TempFile place("");
  const std::string missing = place.dir() + "/missing/none.csv";
  view.nextChoice = missing;
  // The failed load keeps the earlier table and file name, but the row moved to position 2 goes
  // back to 0, because no sweep has cleared freshLoad.
  Act([&] { panel.OnBrowseCommandFile(); });
  EXPECT_EQ(view.messages,
            (std::vector<RecordedMessage>{{"Can't open file " + missing + ", error = 3\n",
                                           std::nullopt, model::MessageIcon::None}}));
  EXPECT_EQ(NameBox(0), "Gain") << "redrawn from the previous table";
  EXPECT_EQ(ValueBox(0), "16") << "still a fresh load: back at position 0";
  EXPECT_EQ(view.texts[kFileNameBox], file->path());

  // Once a sweep has read the camera, a failed load keeps each row's position.
  SetReplySupport(true);
  StartCamera();
  camera->SetInquiryValue({0x04, 0x4C}, {0x12});
  Act([&] { panel.OnConnect(); });
  SetReplySupport(false);
  // The choice is still the missing file, so this load fails as well. The sweep read 18, position
  // 2, and cleared freshLoad, so the redraw now keeps that position.
  Act([&] { panel.OnBrowseCommandFile(); });
  EXPECT_EQ(ValueBox(0), "18");
  EXPECT_EQ(Trackbar(0).position, 2);

  SetReplySupport(true);
  Load(kCommands);
  EXPECT_EQ(NameBox(0), "---");
  EXPECT_EQ(view.texts[kCommandButtons[0]], "---");
  EXPECT_EQ(panel.table().buttonCount, 2) << "the buttons already work";
}

TEST_F(PanelTest, HelpSaysToBeDefined) {
  Act([&] { panel.OnHelpButton(); });
  EXPECT_EQ(
      view.messages,
      (std::vector<RecordedMessage>{{"To Be Defined", std::nullopt, model::MessageIcon::None}}));
}

}  // namespace
}  // namespace pelmar::panel

namespace pelmar::panel {
namespace {

// The one clamp rule of the in-memory controls; the window test holds the
// window's trackbar to the same table.
TEST(MemoryViewTest, TrackbarKeepsItsRangeAndThumbInOrder) {
  // The first three numbers are what the caller asks for, expected is what the control keeps. A
  // maximum below the minimum is raised to it, so 0 to -1 becomes 0 to 0, and the position is held
  // within the result.
  struct Case {
    const char* name;
    int minimum, maximum, position;
    TrackbarState expected;
  };
  const Case cases[] = {
      {"a row of 8 values", 0, 7, 3, {0, 7, 3}},
      {"one value", 0, 0, 5, {0, 0, 0}},
      {"no values: 0 to -1", 0, -1, 0, {0, 0, 0}},
      {"a position past the end", 0, 7, 9, {0, 7, 7}},
      {"a position below the start", 0, 7, -2, {0, 7, 0}},
      {"the widest row", 0, 65534, 70000, {0, 65534, 65534}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryView view;
    // The range goes first, since a position is clamped against the range in force when it is set.
    view.SetTrackbarRange(kSliderRows[0].trackbar, c.minimum, c.maximum);
    view.SetTrackbarPosition(kSliderRows[0].trackbar, c.position);
    const TrackbarState& t = view.trackbars[kSliderRows[0].trackbar];
    EXPECT_EQ(t.minimum, c.expected.minimum);
    EXPECT_EQ(t.maximum, c.expected.maximum);
    EXPECT_EQ(t.position, c.expected.position);
  }
  // A range that shrinks takes the thumb with it.
  MemoryView view;
  view.SetTrackbarRange(kSliderRows[0].trackbar, 0, 7);
  view.SetTrackbarPosition(kSliderRows[0].trackbar, 6);
  view.SetTrackbarRange(kSliderRows[0].trackbar, 0, 0);
  EXPECT_EQ(view.trackbars[kSliderRows[0].trackbar].position, 0);
}

}  // namespace
}  // namespace pelmar::panel
