// Sequences of operator actions, as the scripted panel runs them, against a
// panel whose port is a pseudo-terminal with a fuzzed camera on the other
// end: whatever the camera says and whatever the operator does, no crash, and
// the panel keeps its invariants.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/decimal_text.h"
#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/panel.h"
#include "transport/network/network_port.h"

namespace {

using namespace pelmar;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Answers each message it receives with the next reply the input queued.
class FuzzedCamera {
 public:
  FuzzedCamera() {
    termios raw{};
    cfmakeraw(&raw);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, &raw, nullptr) != 0) __builtin_trap();
    char name[128];
    ptsname_r(master_, name, sizeof name);
    path_ = name;
    slave_ = slave;  // held, so the master never sees a hang-up between inputs
    std::thread([this] { Serve(); }).detach();
  }

  const std::string& path() const { return path_; }

  void Queue(std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    replies_.clear();
  }

 private:
  void Serve() {
    std::uint8_t buffer[256];
    for (;;) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, -1) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != 0xFF) continue;
        std::vector<std::uint8_t> reply;
        {
          std::lock_guard lock(mutex_);
          if (replies_.empty()) continue;
          reply = std::move(replies_.front());
          replies_.pop_front();
        }
        [[maybe_unused]] const ssize_t w = write(master_, reply.data(), reply.size());
      }
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> replies_;
};

// The panel's controls in memory; a message box must say something.
class FuzzView : public panel::MemoryView {
 public:
  void ShowMessage(std::string_view text, model::Caption, model::MessageIcon) override {
    Check(!text.empty());
  }
};

std::string WriteFile(const char* name, const std::string& content) {
  const std::string path = std::string("/tmp/pelmar-fuzz-") + std::to_string(getpid()) + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* camera = new FuzzedCamera;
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
  camera->Reset();
  FuzzedDataProvider input(data, size);
  FuzzView view;
  view.texts[panel::kAddressBox] = "1";
  view.texts[panel::kSpeedBox] = "9600";
  auto panel = std::make_unique<panel::Panel>(view);
  // The exchange's fixed wait only lets the camera answer; a short one keeps
  // the fuzzer fast without changing what is walked.
  panel->link().SetReplyWaitForTesting(std::chrono::milliseconds(2));
  panel::RunAction(view, [&] { panel->StartUp(); });

  for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 10)) {
      case 0:
        view.texts[panel::kPortBox] =
            input.ConsumeBool() ? camera->path() : input.ConsumeRandomLengthString(12);
        // A network camera's name would be resolved, and an address reached,
        // beyond this machine: the fuzzer stays on its pty.
        if (link::ParseNetworkAddress(view.texts[panel::kPortBox])) {
          view.texts[panel::kPortBox] = camera->path();
        }
        view.texts[panel::kSpeedBox] =
            input.ConsumeBool() ? "115200" : input.ConsumeRandomLengthString(8);
        // A write lasts its line time: at a few baud that is seconds per
        // message, fuzzing time spent on nothing new.
        if (const auto speed = model::ParseLeadingDecimal(view.texts[panel::kSpeedBox]);
            speed && *speed > 0 && *speed < 2400) {
          view.texts[panel::kSpeedBox] = "115200";
        }
        panel::RunAction(view, [&] { panel->OnOpen(); });
        break;
      case 1:
        view.checked[panel::kReplySupportBox] = !view.checked[panel::kReplySupportBox];
        panel::RunAction(view, [&] { panel->OnReplySupport(); });
        break;
      case 2:
        panel::RunAction(view, [&] { panel->OnConnect(); });
        break;
      case 3:
        panel::RunAction(view,
                         [&] { panel->OnCommandButton(input.ConsumeIntegralInRange(0, 11)); });
        break;
      case 4: {
        const int row = input.ConsumeIntegralInRange(0, 19);
        const int position = input.ConsumeIntegral<std::uint16_t>();
        const int code =
            input.ConsumeBool() ? panel::kThumbPosition : input.ConsumeIntegralInRange(0, 8);
        panel::RunAction(view, [&] {
          panel->OnTrackbarScroll(code, position,
                                  panel::kSliderRows[static_cast<std::size_t>(row)].trackbar);
        });
        break;
      }
      case 5: {
        const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, files.size());
        view.nextChoice =
            pick < files.size() ? std::optional<std::string>(files[pick]) : std::nullopt;
        panel::RunAction(view, [&] { panel->OnBrowseCommandFile(); });
        break;
      }
      case 6:
        view.texts[panel::kAddressBox] = input.ConsumeRandomLengthString(4);
        break;
      case 7:
        panel::RunAction(view, [&] { panel->OnHelpButton(); });
        break;
      case 8:
        // The exchange that reads the reply as it arrives.
        panel->SetFastReplies(input.ConsumeBool());
        break;
      default: {
        const std::string reply = input.ConsumeRandomLengthString(40);
        camera->Queue(std::vector<std::uint8_t>(reply.begin(), reply.end()));
        break;
      }
    }
    Check(panel->table().sliderCount <= 20 && panel->table().buttonCount <= 10);
    for (const auto& [id, t] : view.trackbars) {
      Check(t.minimum <= t.position && t.position <= t.maximum);
    }
  }
  return 0;
}
