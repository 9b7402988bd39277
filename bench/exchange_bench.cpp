// Whole exchanges with the virtual camera over a pseudo-terminal or loopback
// sockets: what they cost above the protocol's fixed 100 ms wait, which is
// the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "link/visca_link.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "sim/posix/virtual_camera.h"
#include "support/posix/camera_ports.h"
#include "support/sample_slots.h"

namespace {

using namespace pelmar;
using Clock = std::chrono::steady_clock;

class NullSink : public model::MessageSink {
 public:
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override { ++count; }
  int count = 0;
};

// A view that does nothing but answer the boxes the panel reads.
class QuietView : public panel::PanelView {
 public:
  void SetControlText(int, std::string_view) override {}
  std::string GetControlText(int id) override {
    if (id == panel::kAddressBox) return "1";
    if (id == panel::kSpeedBox) return speed;
    if (id == panel::kPortBox) return port;
    return {};
  }
  void SetTrackbarRange(int, int, int) override {}
  void SetTrackbarPosition(int, int) override {}
  void EnableControl(int, bool) override {}
  bool IsChecked(int) override { return true; }
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override { ++messages; }
  std::optional<std::string> ChooseExistingFile(std::span<const panel::FileFilter>) override {
    return file;
  }
  std::string speed, port;
  std::optional<std::string> file;
  int messages = 0;
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Time a byte takes on the line: a start bit, 8 data bits and a stop bit.
double ByteMilliseconds(double baud) {
  return 10.0 * 1000.0 / baud;
}

void ReportSpread(benchmark::State& state, std::vector<double>& ms, double floorMs) {
  std::sort(ms.begin(), ms.end());
  state.counters["floor_ms"] = floorMs;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["median_ms_over_floor"] = ms[ms.size() / 2] - floorMs;
  state.counters["worst_ms_over_floor"] = ms.back() - floorMs;
}

// The camera keeps line time, so the figures hold what a real line costs: the
// command leaves (its line time), then the fixed 100 ms wait, in which the
// camera's reply crosses the line.
void BM_CommandExchange(benchmark::State& state) {
  const auto baud = static_cast<int>(state.range(0));
  const bool recording = state.range(1) != 0;
  sim::VirtualCamera camera(1, sim::Behaviour{.pacedLine = true});
  auto table = std::make_unique<model::CommandTable>();
  table->addButton(testing::PowerOnButton());
  link::LinkSettings settings{1, 1};
  NullSink sink;
  link::ViscaLink link(*table, settings, sink);
  testing::OpenPortOf(link, camera, baud);
  link.log().SetEnabled(recording);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    link.SendCommand(model::kFirstButtonSlot);
    ms.push_back(Milliseconds(Clock::now() - start));
  }
  constexpr int kCommandBytes = 6;  // 81 01 04 00 02 FF
  ReportSpread(state, ms, 100.0 + kCommandBytes * ByteMilliseconds(baud));
  state.counters["messages"] = sink.count;  // 0: every reply arrived within the wait
}
BENCHMARK(BM_CommandExchange)
    ->Args({1200, 1})
    ->Args({9600, 1})
    ->Args({115200, 1})
    ->Args({115200, 0})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The same exchange with a camera on the network, over loopback: no line
// time, so the floor is the wait itself.
void BM_NetworkCommandExchange(benchmark::State& state) {
  const auto transport = static_cast<sim::Transport>(state.range(0));
  const std::unique_ptr<sim::VirtualCamera> camera = testing::MakeCamera(transport);
  auto table = std::make_unique<model::CommandTable>();
  table->addButton(testing::PowerOnButton());
  link::LinkSettings settings{1, 1};
  NullSink sink;
  link::ViscaLink link(*table, settings, sink);
  testing::OpenPortOf(link, *camera);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    link.SendCommand(model::kFirstButtonSlot);
    ms.push_back(Milliseconds(Clock::now() - start));
  }
  ReportSpread(state, ms, 100.0);
  state.counters["messages"] = sink.count;
}
BENCHMARK(BM_NetworkCommandExchange)
    ->Arg(static_cast<int>(sim::Transport::Udp))
    ->Arg(static_cast<int>(sim::Transport::UdpRaw))
    ->Arg(static_cast<int>(sim::Transport::Tcp))
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_ConnectSweep20Rows(benchmark::State& state) {
  sim::VirtualCamera camera(1, sim::Behaviour{.pacedLine = true});
  char path[] = "/tmp/pelmar-sweep-XXXXXX.csv";
  const int fd = mkstemps(path, 4);
  std::string text;
  // One value byte, as the camera answers a value nothing has set: a row of
  // a wider value would keep fast replies waiting for bytes that never come.
  for (int i = 0; i < 20; ++i)
    text += "Row,1,3,3,01,04," + std::to_string(40 + i) + ",00,00,1,256,1,0\n";
  [[maybe_unused]] auto written = write(fd, text.data(), text.size());
  close(fd);
  QuietView view;
  view.speed = "9600";
  view.port = camera.devicePath();
  view.file = path;
  auto panel = std::make_unique<panel::Panel>(view);
  panel->StartUp();
  panel->OnReplySupport();
  panel->OnOpen();
  panel->OnBrowseCommandFile();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    panel->OnConnect();
    ms.push_back(Milliseconds(Clock::now() - start));
  }
  constexpr int kInquiryBytes = 5;  // 81 09 04 4n FF
  ReportSpread(state, ms, 20 * (100.0 + kInquiryBytes * ByteMilliseconds(9600)));
  state.counters["messages"] = view.messages;
  std::remove(path);
}
BENCHMARK(BM_ConnectSweep20Rows)->Iterations(5)->Unit(benchmark::kMillisecond);

// Both exchanges side by side, with a camera that takes 2 ms over each
// message: on a line-paced pty at 9600 and 115200 baud, and over udp: on
// loopback (baud 0). The fixed wait's floor is the message's line time and
// the 100 ms; fast replies' is the line time of the message and of the reply
// plus the camera's 2 ms.
constexpr auto kCameraDelay = std::chrono::milliseconds(2);

std::unique_ptr<sim::VirtualCamera> DelayedCamera(int baud) {
  sim::Behaviour behaviour{.pacedLine = baud != 0, .processingDelay = kCameraDelay};
  if (baud != 0) return std::make_unique<sim::VirtualCamera>(1, behaviour);
  return std::make_unique<sim::VirtualCamera>(1, behaviour, sim::Transport::Udp);
}

double Floor(bool fast, int baud, int messageBytes, int replyBytes) {
  const double byteMs = baud != 0 ? ByteMilliseconds(baud) : 0.0;
  if (!fast) return 100.0 + messageBytes * byteMs;
  return (messageBytes + replyBytes) * byteMs +
         std::chrono::duration<double, std::milli>(kCameraDelay).count();
}

void BM_CommandBothModes(benchmark::State& state) {
  const auto baud = static_cast<int>(state.range(0));
  const bool fast = state.range(1) != 0;
  const std::unique_ptr<sim::VirtualCamera> camera = DelayedCamera(baud);
  auto table = std::make_unique<model::CommandTable>();
  table->addButton(testing::PowerOnButton());
  link::LinkSettings settings{1, 1, fast};
  NullSink sink;
  link::ViscaLink link(*table, settings, sink);
  testing::OpenPortOf(link, *camera, baud != 0 ? baud : 9600);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    link.SendCommand(model::kFirstButtonSlot);
    ms.push_back(Milliseconds(Clock::now() - start));
  }
  // 81 01 04 00 02 FF out; 90 41 FF 90 51 FF back.
  ReportSpread(state, ms, Floor(fast, baud, 6, 6));
  state.counters["messages"] = sink.count;
}
BENCHMARK(BM_CommandBothModes)
    ->ArgsProduct({{9600, 115200, 0}, {0, 1}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_SweepBothModes(benchmark::State& state) {
  const auto baud = static_cast<int>(state.range(0));
  const bool fast = state.range(1) != 0;
  const std::unique_ptr<sim::VirtualCamera> camera = DelayedCamera(baud);
  char path[] = "/tmp/pelmar-sweep-XXXXXX.csv";
  const int fd = mkstemps(path, 4);
  std::string text;
  // One value byte, as the camera answers a value nothing has set: a row of
  // a wider value would keep fast replies waiting for bytes that never come.
  for (int i = 0; i < 20; ++i)
    text += "Row,1,3,3,01,04," + std::to_string(40 + i) + ",00,00,1,256,1,0\n";
  [[maybe_unused]] auto written = write(fd, text.data(), text.size());
  close(fd);
  QuietView view;
  view.speed = std::to_string(baud != 0 ? baud : 9600);
  view.port = camera->portText();
  view.file = path;
  auto panel = std::make_unique<panel::Panel>(view);
  panel->StartUp();
  panel->SetFastReplies(fast);
  panel->OnReplySupport();
  panel->OnOpen();
  panel->OnBrowseCommandFile();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    panel->OnConnect();
    ms.push_back(Milliseconds(Clock::now() - start));
  }
  // 81 09 04 4n FF out; 90 50 00 FF back (no value set yet), 20 times.
  ReportSpread(state, ms, 20 * Floor(fast, baud, 5, 4));
  state.counters["messages"] = view.messages;
  std::remove(path);
}
BENCHMARK(BM_SweepBothModes)
    ->ArgsProduct({{9600, 115200, 0}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
