// Find Camera against the virtual camera keeping line time on a pty: how
// long an operator waits for each answer the search can give.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/station.h"
#include "sim/posix/virtual_camera.h"

namespace {

using namespace pelmar;
using Clock = std::chrono::steady_clock;

// Answers true to every call, so no run is cut short from this side and the timing covers the
// whole search.
class SilentProgress final : public panel::SearchProgress {
 public:
  bool Continue(std::string_view, int, int) override { return true; }
};

// The values travel through Arg() as integers and are cast back from state.range(0).
enum FindCase { kOneAt38400, kChainOfThreeAt115200, kSilentPort };

void BM_FindCamera(benchmark::State& state) {
  const auto which = static_cast<FindCase>(state.range(0));
  sim::Behaviour behaviour{.pacedLine = true};
  if (which == kOneAt38400) behaviour.lineSpeed = 38400;
  if (which == kChainOfThreeAt115200) behaviour.lineSpeed = 115200;
  // Only the reply style changes here; the line speed keeps the default of Behaviour.
  if (which == kSilentPort) behaviour.style = sim::ReplyStyle::Silent;
  sim::VirtualCamera camera(1, behaviour);
  panel::MemoryView view;
  view.texts[panel::kPortBox] = camera.devicePath();
  view.texts[panel::kAddressBox] = "1";
  // The same speed is entered in all three cases: it matches the chain's line, but not the 38400
  // baud one.
  view.texts[panel::kSpeedBox] = "115200";
  const auto station = std::make_unique<panel::Station>(view);
  panel::Panel* const panel = &station->panel;
  station->StartUp();
  if (which == kChainOfThreeAt115200) {
    // A chain answers its addresses once they are set.
    camera.MakeChain(3);
    // Setting the addresses needs an open port; closing it afterwards lets the timed search start
    // without the port held by this setup.
    panel->OnOpen();
    station->chain.OnSetCameraAddresses();
    panel->link().port().Close();
  }
  SilentProgress progress;
  std::vector<double> ms;
  int cameras = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::optional<panel::CameraSearch> search = station->finder.FindCamera(progress);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // -1 means the search returned nothing, which keeps it apart from a search that counted 0
    // cameras; the last iteration's figure is the one reported.
    cameras = search ? search->CameraCount() : -1;
  }
  std::sort(ms.begin(), ms.end());
  // With 5 iterations the index is 5 / 2 = 2, the third of the sorted times.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["cameras"] = cameras;
}
BENCHMARK(BM_FindCamera)
    ->Arg(kOneAt38400)
    ->Arg(kChainOfThreeAt115200)
    ->Arg(kSilentPort)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
