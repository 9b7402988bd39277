#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "panel/host.h"

namespace pelmar::win32 {

// The Win32 window's host. Each socket its clients watch posts
// kSocketMessage to the window when it has input (WSAAsyncSelect), and the
// earliest wake-up is one window timer, so the window's own message loop
// wakes for both and nothing runs while nothing is due. A COM port, opened
// without overlapped I/O, cannot post anything: it is looked at by a second
// timer, and only while its client asks for looks. WM_DEVICECHANGE's arrival
// of a device is told to those who hear the devices' changes.
class EventHost final : public panel::Host {
 public:
  static constexpr UINT kSocketMessage = WM_APP + 8;
  static constexpr UINT_PTR kWakeTimer = 0x5301;
  static constexpr UINT_PTR kLookTimer = 0x5302;
  static constexpr std::size_t kMaxSockets = 32;

  // `afterDelivery` runs once a client has been told of what came (the
  // window's menu and traffic view catch up with what its step did).
  explicit EventHost(std::function<void()> afterDelivery);

  // The window the messages and timers go to, from when it exists until it
  // goes (null).
  void SetWindow(HWND window);

  void Watch(panel::HostClient& client, const panel::Watched& watched) override;
  void WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) override;
  void HearHeldInput(panel::HostClient& client, bool on) override;
  void HearDeviceChanges(panel::HostClient& client, bool on) override;
  void Forget(panel::HostClient& client) override;

  // The window's kSocketMessage and its timers: true when they were this
  // host's.
  void OnSocketMessage(WPARAM socket);
  bool OnTimer(UINT_PTR timer);
  // A device arrived (WM_DEVICECHANGE).
  void OnDeviceArrival();
  // What the window saw of a key held down or let go.
  void NoteHeldInput(const panel::HeldInput& input);

  // What is watched now, for the tests: sockets, and whether a timer looks
  // at a line.
  std::size_t watchedSockets() const { return socketCount_; }
  bool looksAtLine() const { return lookEvery_.has_value(); }

 private:
  void Rewatch();
  void Rearm();
  void ArmLook();
  void Unwatch();
  void Delivered();

  panel::HostClients clients_;
  std::function<void()> afterDelivery_;
  HWND window_ = nullptr;
  std::array<std::intptr_t, kMaxSockets> sockets_{};
  std::size_t socketCount_ = 0;
  std::array<std::intptr_t, kMaxSockets> wanted_{};
  std::optional<std::chrono::milliseconds> lookEvery_;
};

}  // namespace pelmar::win32
