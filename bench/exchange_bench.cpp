// Whole exchanges with the virtual camera over a pseudo-terminal: what they
// cost above the protocol's fixed 100 ms wait, which is the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "link/visca_link.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "sim/virtual_camera.h"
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

void ReportSpread(benchmark::State& state, std::vector<double>& overMs) {
  std::sort(overMs.begin(), overMs.end());
  state.counters["median_ms_over_floor"] = overMs[overMs.size() / 2];
  state.counters["worst_ms_over_floor"] = overMs.back();
}

void BM_CommandExchange(benchmark::State& state) {
  sim::VirtualCamera camera;
  auto table = std::make_unique<model::CommandTable>();
  table->addButton(testing::PowerOnButton());
  link::LinkSettings settings{1, 1};
  NullSink sink;
  link::ViscaLink link(*table, settings, sink);
  link.port().OpenDevice(camera.devicePath(), static_cast<int>(state.range(0)));
  link::PrepareForExchanges(link.port());
  std::vector<double> over;
  for (auto _ : state) {
    const auto start = Clock::now();
    link.SendCommand(model::kFirstButtonSlot);
    over.push_back(Milliseconds(Clock::now() - start) - 100.0);
  }
  ReportSpread(state, over);
  state.counters["messages"] = sink.count;
}
BENCHMARK(BM_CommandExchange)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_ConnectSweep20Rows(benchmark::State& state) {
  sim::VirtualCamera camera;
  char path[] = "/tmp/pelmar-sweep-XXXXXX.csv";
  const int fd = mkstemps(path, 4);
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "Row,1,3,3,01,04," + std::to_string(40 + i) + ",00,00,4,256,1,0\n";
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
  std::vector<double> over;
  for (auto _ : state) {
    const auto start = Clock::now();
    panel->OnConnect();
    over.push_back(Milliseconds(Clock::now() - start) - 2000.0);
  }
  ReportSpread(state, over);
  state.counters["messages"] = view.messages;
  std::remove(path);
}
BENCHMARK(BM_ConnectSweep20Rows)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
