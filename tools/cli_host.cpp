/*
 * Gathers what the clients registered in `clients_` wait for into one system wait, then hands back
 * what came. `WaitOnce` delivers in a fixed order: input, due wake-ups, then the periodic device
 * look. The look's timer runs only while some client hears of device changes.
 */
#include "tools/cli_host.h"

#include <algorithm>
#include <array>

namespace pelmar::tools {

void CliHost::Watch(panel::HostClient& client, const panel::Watched& watched) {
  clients_.Watch(client, watched);
}

void CliHost::WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) {
  clients_.WakeAt(client, when);
}

void CliHost::HearHeldInput(panel::HostClient& client, bool on) {
  // pelmar-cli has no keys or pads to hold; a client may still ask.
  clients_.HearHeldInput(client, on);
}

void CliHost::HearDeviceChanges(panel::HostClient& client, bool on) {
  clients_.HearDeviceChanges(client, on);
  devicesHeard_ = 0;
  clients_.ForEachDeviceHearer([this] { ++devicesHeard_; });
  if (devicesHeard_ == 0) {
    nextDeviceLook_.reset();
  } else if (!nextDeviceLook_) {
    // A look already scheduled keeps its time, so another client joining does not put it off.
    nextDeviceLook_ = Clock::now() + kDeviceLook;
  }
}

void CliHost::Forget(panel::HostClient& client) {
  clients_.Forget(client);
  // Counts the hearers again, so the timer stops when the last one is forgotten.
  HearDeviceChanges(client, false);
}

void CliHost::Delivered() {
  if (afterDelivery_) afterDelivery_();
}

bool CliHost::WaitOnce() {
  std::array<std::intptr_t, kMaxHandles> handles{};
  std::array<bool, kMaxHandles> ready{};
  std::size_t count = 0;
  clients_.ForEachHandle([&](std::intptr_t handle) {
    const auto end = handles.begin() + static_cast<std::ptrdiff_t>(count);
    // A handle watched twice is waited on, and delivered, once.
    if (count < handles.size() && std::find(handles.begin(), end, handle) == end) {
      handles[count++] = handle;
    }
  });
  std::optional<std::intptr_t> line;
  clients_.ForEachLine([&](std::intptr_t each) {
    if (!line) line = each;
  });
  std::optional<Clock::time_point> deadline = clients_.NextWake();
  // The earlier one wins: with a wake-up in 250 ms and a look in 40 ms, the wait lasts at most 40
  // ms.
  if (nextDeviceLook_ && (!deadline || *nextDeviceLook_ < *deadline)) deadline = nextDeviceLook_;
  if (!Wait(std::span(handles.data(), count), std::span(ready.data(), count), line, deadline)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ready[i]) continue;
    clients_.DeliverInput(handles[i]);
    Delivered();
  }
  const Clock::time_point now = Clock::now();
  if (clients_.NextWake() && *clients_.NextWake() <= now) {
    clients_.DeliverDue(now);
    Delivered();
  }
  if (nextDeviceLook_ && *nextDeviceLook_ <= now) {
    // Set before delivery, since a client may stop listening while being told, which clears the
    // timer; setting it afterwards would start it again.
    nextDeviceLook_ = now + kDeviceLook;
    clients_.DeliverDevicesChanged();
    Delivered();
  }
  return true;
}

}  // namespace pelmar::tools
