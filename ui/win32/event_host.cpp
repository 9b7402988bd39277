// winsock2.h for WSAAsyncSelect; windows.h, which event_host.h brings in
// first, leaves the old winsock.h out under WIN32_LEAN_AND_MEAN.
#include "ui/win32/event_host.h"

#include <winsock2.h>

#include <algorithm>
#include <chrono>

#include "share/win32/share_wait_win32.h"

namespace pelmar::win32 {

EventHost::EventHost(std::function<void()> afterDelivery)
    : afterDelivery_(std::move(afterDelivery)) {}

void EventHost::SetWindow(HWND window) {
  if (window_ && window != window_) {
    Unwatch();
    KillTimer(window_, kWakeTimer);
    KillTimer(window_, kLookTimer);
    lookEvery_.reset();
  }
  window_ = window;
  if (window_) {
    Rewatch();
    Rearm();
  }
}

void EventHost::Unwatch() {
  // A socket the server has closed already refuses this; nothing is owed.
  for (std::size_t i = 0; i < socketCount_; ++i) {
    WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, 0, 0);
  }
  socketCount_ = 0;
}

void EventHost::Watch(panel::HostClient& client, const panel::Watched& watched) {
  clients_.Watch(client, watched);
  // Selected again even when unchanged, as before: selecting reposts what
  // is already waiting on a socket.
  Rewatch();
  ArmLook();
}

void EventHost::Rewatch() {
  if (!window_) return;
  // A client's line is no socket: it is looked at by the timer instead.
  std::size_t count = 0;
  clients_.ForEachHandle([&](std::intptr_t handle) {
    bool isLine = false;
    clients_.ForEachLine([&](std::intptr_t line) { isLine = isLine || line == handle; });
    if (isLine || count == wanted_.size()) return;
    if (std::find(wanted_.begin(), wanted_.begin() + static_cast<std::ptrdiff_t>(count), handle) ==
        wanted_.begin() + static_cast<std::ptrdiff_t>(count)) {
      wanted_[count++] = handle;
    }
  });
  const auto wantedEnd = wanted_.begin() + static_cast<std::ptrdiff_t>(count);
  // Sockets no longer listed stop posting; those listed are selected again,
  // which reposts what is already waiting on them.
  for (std::size_t i = 0; i < socketCount_; ++i) {
    if (std::find(wanted_.begin(), wantedEnd, sockets_[i]) == wantedEnd) {
      WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, 0, 0);
    }
  }
  socketCount_ = count;
  std::copy_n(wanted_.begin(), count, sockets_.begin());
  for (std::size_t i = 0; i < socketCount_; ++i) {
    WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, kSocketMessage,
                   FD_READ | FD_ACCEPT | FD_CLOSE);
  }
}

void EventHost::WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) {
  clients_.WakeAt(client, when);
  Rearm();
}

void EventHost::Rearm() {
  if (!window_) return;
  if (const std::optional<Clock::time_point> when = clients_.NextWake()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now()).count();
    SetTimer(window_, kWakeTimer, static_cast<UINT>(std::clamp<long long>(left, 0, 0x7FFFFFFF)),
             nullptr);
  } else {
    KillTimer(window_, kWakeTimer);
  }
  ArmLook();
}

void EventHost::ArmLook() {
  if (!window_) return;
  const std::optional<std::chrono::milliseconds> every = clients_.LookEvery();
  if (every == lookEvery_) return;
  lookEvery_ = every;
  if (every) {
    // The system rounds a period below its minimum (10 ms) up to it.
    SetTimer(window_, kLookTimer, static_cast<UINT>(every->count()), nullptr);
  } else {
    KillTimer(window_, kLookTimer);
  }
}

void EventHost::HearHeldInput(panel::HostClient& client, bool on) {
  clients_.HearHeldInput(client, on);
}

void EventHost::HearDeviceChanges(panel::HostClient& client, bool on) {
  clients_.HearDeviceChanges(client, on);
}

void EventHost::Forget(panel::HostClient& client) {
  clients_.Forget(client);
  Rewatch();
  Rearm();
}

void EventHost::Delivered() {
  if (afterDelivery_) afterDelivery_();
}

void EventHost::OnSocketMessage(WPARAM socket) {
  const auto descriptor = static_cast<std::intptr_t>(socket);
  // Posted before its socket closed: nothing to read.
  if (!clients_.Watches(descriptor)) return;
  clients_.DeliverInput(descriptor);
  Delivered();
}

bool EventHost::OnTimer(UINT_PTR timer) {
  if (timer == kWakeTimer) {
    // One wake-up: the clients name the next, if any, when they have run.
    KillTimer(window_, kWakeTimer);
    clients_.DeliverDue(Clock::now());
    Rearm();
    Delivered();
    return true;
  }
  if (timer != kLookTimer) return false;
  std::optional<std::intptr_t> withInput;
  clients_.ForEachLookedLine([&](std::intptr_t line) {
    if (!withInput && share::LineHasInput(line)) withInput = line;
  });
  if (withInput) {
    clients_.DeliverInput(*withInput);
    Delivered();
  }
  return true;
}

void EventHost::OnDeviceArrival() {
  clients_.DeliverDevicesChanged();
  Delivered();
}

void EventHost::NoteHeldInput(const panel::HeldInput& input) {
  clients_.DeliverHeldInput(input);
}

}  // namespace pelmar::win32
