// A long run through the panel logic with reply support on: thousands of
// command exchanges and many sweeps against the virtual camera. Every message
// on the wire must be exact, no box may appear, and resident memory must stay
// flat after warm-up. ctest runs a short form; the full one is
//   PELMAR_SOAK_EXCHANGES=10000 PELMAR_SOAK_SWEEPS=500 build/tests/pelmar_soak
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "sim/posix/virtual_camera.h"
#include "support/temp_file.h"

namespace pelmar::panel {
namespace {

using sim::Bytes;

// AddressSanitizer's quarantine holds freed blocks back on purpose, so resident
// memory only says something about leaks in a normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Twenty range rows (command 01 04 <40+row>, width 2, base 0x10 * row) and ten
// buttons (01 04 00 <button>).
std::string SoakCommandFile() {
  std::string text;
  for (int row = 0; row < 20; ++row) {
    char line[96];
    std::snprintf(line, sizeof line, "Row %d,1,3,3,01,04,%02X,00,00,2,200,1,%X\n", row + 1,
                  0x40 + row, 0x10 * row);
    text += line;
  }
  for (int b = 0; b < 10; ++b) {
    char line[96];
    std::snprintf(line, sizeof line, "Button %d,1,3,0,01,04,00,00,00,1,1,0,%02X\n", b + 1, b);
    text += line;
  }
  return text;
}

Bytes ExpectedRowCommand(int row, int position) {
  const int v = 0x10 * row + position;
  return {0x81,
          0x01,
          0x04,
          static_cast<std::uint8_t>(0x40 + row),
          static_cast<std::uint8_t>((v >> 4) & 0xFF),
          static_cast<std::uint8_t>(v & 0x0F),
          0xFF};
}

TEST(Soak, ExchangesAndSweepsStayExactAndFlat) {
  const int exchanges = FromEnvironment("PELMAR_SOAK_EXCHANGES", 200);
  const int sweeps = FromEnvironment("PELMAR_SOAK_SWEEPS", 10);
  sim::VirtualCamera camera;
  testing::TempFile file(SoakCommandFile());
  // Controls in memory keep only their latest state however long the run.
  MemoryView view;
  // Typed in through the view, as the panel writes: GCC 12 at -O3 sees a false
  // overlap (-Wrestrict) in assigning a literal to a map's string.
  view.SetControlText(kAddressBox, "1");
  view.SetControlText(kSpeedBox, "9600");
  view.SetControlText(kPortBox, camera.devicePath());
  view.nextChoice = file.path();
  view.checked[kReplySupportBox] = true;
  // Held apart: the command table is too large for the stack.
  auto station = std::make_unique<Station>(view);
  Panel* panel = &station->panel;
  RunPanelAction(*station, [&] {
    station->StartUp();
    panel->OnReplySupport();
    panel->OnOpen();
    panel->OnBrowseCommandFile();
  });
  ASSERT_TRUE(panel->link().port().IsOpen());

  std::vector<Bytes> expected;
  auto verifyBatch = [&] {
    ASSERT_TRUE(camera.WaitForReceived(expected.size(), std::chrono::seconds(2)));
    ASSERT_EQ(camera.Received(), expected);
    camera.ClearReceived();
    expected.clear();
  };

  const int warmUp = std::max(20, exchanges / 10);
  long residentAfterWarmUp = 0;
  for (int i = 0; i < exchanges; ++i) {
    if (i % 2 == 0) {
      const int row = (i / 2) % 20;
      const int position = 1 + (i / 40) % 199;  // a new position on every visit
      RunPanelAction(*station, [&] {
        panel->OnTrackbarScroll(kThumbPosition, position,
                                kSliderRows[static_cast<std::size_t>(row)].trackbar);
      });
      expected.push_back(ExpectedRowCommand(row, position));
    } else {
      const int button = (i / 2) % 10;
      RunPanelAction(*station, [&] { panel->OnCommandButton(button + 1); });
      expected.push_back({0x81, 0x01, 0x04, 0x00, static_cast<std::uint8_t>(button), 0xFF});
    }
    if (expected.size() == 100) verifyBatch();
    if (i + 1 == warmUp) residentAfterWarmUp = ResidentKilobytes();
  }
  verifyBatch();
  for (int s = 0; s < sweeps; ++s) {
    RunPanelAction(*station, [&] { panel->OnConnect(); });
    for (int row = 0; row < 20; ++row) {
      expected.push_back({0x81, 0x09, 0x04, static_cast<std::uint8_t>(0x40 + row), 0xFF});
    }
    verifyBatch();
  }
  const long residentAtEnd = ResidentKilobytes();
  EXPECT_EQ(view.messageCount, 0) << view.lastMessage;
  if (kResidentMemoryIsMeaningful) {
    EXPECT_LE(residentAtEnd - residentAfterWarmUp, 256) << "kilobytes grown after warm-up";
  }
  std::printf("soak: %d exchanges, %d sweeps, resident %ld kB after warm-up, %ld kB at the end\n",
              exchanges, sweeps, residentAfterWarmUp, residentAtEnd);
}

}  // namespace
}  // namespace pelmar::panel
