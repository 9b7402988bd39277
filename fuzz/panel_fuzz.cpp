// Sequences of operator actions, as the scripted panel runs them, against a
// panel whose camera answers with fuzzed replies: whatever the camera says and
// whatever the operator does, no crash, and the panel keeps its invariants.
//
// The camera is in memory, behind the port interface, so that an input takes
// a fraction of a millisecond rather than the milliseconds of a thread
// answering on a pseudo-terminal, and replays exactly. Once per process,
// before the first input, a fixed sequence runs a panel through the real
// serial code on a pseudo-terminal, so that the path the program takes stays
// under the sanitizers too.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/command_table.h"
#include "model/decimal_text.h"
#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "support/posix/pty_reply_camera.h"
#include "support/queued_reply_camera.h"
#include "transport/closed_port.h"
#include "transport/port_choice.h"

namespace {

using namespace pelmar;

// What the port box says for the fuzzer's own camera; never opened.
constexpr const char* kCameraPath = "/dev/pelmar-fuzz-camera";
// A device that is not there, for "Open" to fail on.
constexpr const char* kMissingDevice = "/dev/pelmar-fuzz-missing";

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The panel's controls in memory; a message box must say something.
class FuzzView : public panel::MemoryView {
 public:
  void ShowMessage(std::string_view text, model::Caption, model::MessageIcon) override {
    Check(!text.empty());
    ++boxes;
  }
  int boxes = 0;
};

std::string WriteFile(const char* name, const std::string& content) {
  const std::string path = std::string("/tmp/pelmar-fuzz-") + std::to_string(getpid()) + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

// The files the operator may choose: rows of every kind and a refused line,
// values that wrap, and a file that is not there.
const std::vector<std::string>& CommandFiles() {
  static const std::vector<std::string> files{
      WriteFile(
          "-a.csv",
          "Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n"
          "WB,1,3,3,01,04,35,00,00,1,5,0,0,1,2,3,5,,,,,,,,,,Auto,Indoor,Outdoor,One Push,Manual\n"
          "Iris,1,5,3,01,04,4B,00,00,2,18,1,00\n"
          "Empty,1,3,3,01,04,36,00,00,1,0,0\n"
          "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n"),
      WriteFile("-b.csv",
                "Wrap,1,1,1,01,00,00,00,00,4,9999,1,FFF0\nB,1,0,0,00,00,00,00,00,1,1,0,01\n"),
      "/tmp/pelmar-fuzz-missing.csv",
  };
  return files;
}

// A panel on its view, with what must hold after every action.
struct PanelUnderTest {
  PanelUnderTest() { StartAsNew(); }

  // The view as a new window's, then the panel's start-up.
  void StartAsNew() {
    view = FuzzView{};
    view.texts[panel::kAddressBox] = "1";
    view.texts[panel::kSpeedBox] = "9600";
    Act([&] { station.StartUp(); });
  }

  // One operator action, then what must hold whatever it did.
  template <typename Action>
  void Act(Action&& action) {
    panel::RunPanelAction(station, std::forward<Action>(action));
    CheckInvariants();
  }

  void CheckInvariants() const {
    Check(panel.table().sliderCount <= 20 && panel.table().buttonCount <= 10);
    for (const auto& [id, t] : view.trackbars) {
      Check(t.minimum <= t.position && t.position <= t.maximum);
    }
  }

  panel::TrackbarState Trackbar(int row) {
    return view.trackbars[panel::kSliderRows[static_cast<std::size_t>(row)].trackbar];
  }

  FuzzView view;
  panel::Station station{view};
  panel::Panel& panel = station.panel;
};

// Once per process: the fixed sequence on a pseudo-terminal. The sweep runs
// with fast replies under a long wait, which ends as soon as each reply is in,
// so that what it reads is certain however busy the machine is; the fixed
// wait runs short, as only its path matters here, not what it reads.
void RunOnPty() {
  testing::ReplyQueue replies;
  testing::PtyCamera camera(replies);
  PanelUnderTest p;
  p.view.texts[panel::kSpeedBox] = "115200";
  p.view.texts[panel::kPortBox] = kMissingDevice;
  p.Act([&] { p.panel.OnOpen(); });
  Check(!p.panel.link().port().IsOpen() && p.view.boxes == 1);
  p.view.texts[panel::kPortBox] = camera.path();
  p.Act([&] { p.panel.OnOpen(); });
  Check(p.panel.link().port().IsOpen() && p.view.boxes == 1);

  p.panel.link().SetReplyWaitForTesting(std::chrono::seconds(2));
  p.panel.SetFastReplies(true);
  p.view.checked[panel::kReplySupportBox] = true;
  p.Act([&] { p.panel.OnReplySupport(); });
  p.view.nextChoice = CommandFiles()[0];
  p.Act([&] { p.panel.OnBrowseCommandFile(); });
  // The sweep's three inquiries, Zoom, WB and Iris (the file's "Empty" line
  // is refused), each answered in two pieces.
  for (std::vector<std::uint8_t> reply : {std::vector<std::uint8_t>{0x90, 0x50, 1, 2, 3, 4, 0xFF},
                                          {0x90, 0x50, 0x03, 0xFF},
                                          {0x90, 0x50, 1, 1, 0xFF}}) {
    replies.Push({std::move(reply), 3});
  }
  const int boxesBefore = p.view.boxes;
  p.Act([&] { p.panel.OnConnect(); });
  Check(p.view.boxes == boxesBefore);
  Check(p.Trackbar(0).position == 0x1234 && p.Trackbar(1).position == 3 &&
        p.Trackbar(2).position == 17);

  p.panel.link().SetReplyWaitForTesting(std::chrono::milliseconds(2));
  p.panel.SetFastReplies(false);
  replies.Push({{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, 3});
  p.Act([&] { p.panel.OnCommandButton(1); });
  replies.Push({{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, 0});
  p.Act([&] {
    p.panel.OnTrackbarScroll(panel::kThumbPosition, 100, panel::kSliderRows[0].trackbar);
  });
  // "Open" again on the same line: closed, then opened anew.
  p.Act([&] { p.panel.OnOpen(); });
  Check(p.panel.link().port().IsOpen());
}

// A member added to the panel or its link may be state that PutBack must put
// back too.
static_assert(sizeof(panel::Panel) == 736, "the panel has changed: check ReusedPanel::PutBack");

// One panel for every input, put back after each into the state a new one
// starts in. A new panel per input would be simpler, but its two large
// blocks, the command table and the ring of traffic records (some 700 kB),
// would come fresh from the system each time, every page faulted in: many
// times what the rest of an input costs.
class ReusedPanel : public PanelUnderTest {
 public:
  // Everything a new panel holds that an input may have changed: the table,
  // the port, the link's records and wait, fast replies, and then what
  // start-up sets (reply support, the camera address, the view, and no port
  // opened before). The features beside the panel (a lost port, a search,
  // the Network Change question) start afresh in the station's start-up;
  // the port opener is the programs' own, which no input changes.
  void PutBack() {
    static const model::CommandTable kNewTable{};
    // The table is the panel's own, not a const object: only its accessor is.
    const_cast<model::CommandTable&>(panel.table()) = kNewTable;
    panel.link().Attach(std::make_unique<transport::ClosedPort>());
    panel.link().log().Clear();
    panel.SetFastReplies(false);
    StartAsNew();
    // A reply is there as soon as its message is written and nothing more
    // comes while the link waits: the wait would only cost time.
    panel.link().SetReplyWaitForTesting(std::chrono::milliseconds(0));
  }
};

// The operator's actions as the input gives them, on the camera in memory.
void RunInput(FuzzedDataProvider& input, ReusedPanel& p) {
  testing::MemoryCamera camera;
  const std::vector<std::string>& files = CommandFiles();
  FuzzView& view = p.view;
  panel::Panel& panel = p.panel;

  for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 11)) {
      case 0: {
        view.texts[panel::kPortBox] =
            input.ConsumeBool() ? kCameraPath : input.ConsumeRandomLengthString(12);
        view.texts[panel::kSpeedBox] =
            input.ConsumeBool() ? "115200" : input.ConsumeRandomLengthString(8);
        // A box that names no port or no speed: the panel's own refusal,
        // before it opens anything.
        if (!transport::ReadPortChoice(view.texts[panel::kPortBox]) ||
            !model::ParseWholeDecimal(view.texts[panel::kSpeedBox])) {
          p.Act([&] { panel.OnOpen(); });
          break;
        }
        // Any port named is the camera: a device of this machine (a serial
        // port, the console) must not get the fuzzer's bytes, nor a network
        // name be resolved and reached beyond it. "Open" leaves the camera's
        // port open in the link.
        camera.pluggedIn = true;
        p.Act([&] { panel.link().Attach(std::make_unique<testing::MemoryCameraPort>(camera)); });
        break;
      }
      case 1:
        view.checked[panel::kReplySupportBox] = !view.checked[panel::kReplySupportBox];
        p.Act([&] { panel.OnReplySupport(); });
        break;
      case 2:
        p.Act([&] { panel.OnConnect(); });
        break;
      case 3:
        p.Act([&] { panel.OnCommandButton(input.ConsumeIntegralInRange(0, 11)); });
        break;
      case 4: {
        const int row = input.ConsumeIntegralInRange(0, 19);
        const int position = input.ConsumeIntegral<std::uint16_t>();
        const int code =
            input.ConsumeBool() ? panel::kThumbPosition : input.ConsumeIntegralInRange(0, 8);
        p.Act([&] {
          panel.OnTrackbarScroll(code, position,
                                 panel::kSliderRows[static_cast<std::size_t>(row)].trackbar);
        });
        break;
      }
      case 5: {
        const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, files.size());
        view.nextChoice =
            pick < files.size() ? std::optional<std::string>(files[pick]) : std::nullopt;
        p.Act([&] { panel.OnBrowseCommandFile(); });
        break;
      }
      case 6:
        view.texts[panel::kAddressBox] = input.ConsumeRandomLengthString(4);
        break;
      case 7:
        p.Act([&] { panel.OnHelpButton(); });
        break;
      case 8:
        // The exchange that reads the reply as it arrives.
        panel.SetFastReplies(input.ConsumeBool());
        break;
      case 9:
        // The device goes away under the open port, until "Open" again.
        camera.pluggedIn = false;
        break;
      default: {
        const std::string reply = input.ConsumeRandomLengthString(40);
        const std::size_t firstPiece = input.ConsumeIntegralInRange<std::size_t>(0, reply.size());
        camera.replies.Push({std::vector<std::uint8_t>(reply.begin(), reply.end()), firstPiece});
        break;
      }
    }
    p.CheckInvariants();
  }
  // Before the camera goes: the port the link holds may be one to it.
  p.PutBack();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReusedPanel& reused = []() -> ReusedPanel& {
    RunOnPty();
    auto* made = new ReusedPanel;
    made->PutBack();
    return *made;
  }();
  FuzzedDataProvider input(data, size);
  RunInput(input, reused);
  return 0;
}
