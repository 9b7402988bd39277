#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "panel/share_camera.h"

namespace pelmar::win32 {

// The Win32 window's part in sharing. Each socket posts kSocketMessage to
// the window when it has input (WSAAsyncSelect), and the server's deadline
// is one window timer, so the window's own message loop wakes for both and
// nothing runs while no controller sends. The COM port, opened without
// overlapped I/O, cannot post anything: it is looked at by a second timer,
// and only while the server owes an answer on it.
class ShareWatch final : public panel::ShareHost {
 public:
  static constexpr UINT kSocketMessage = WM_APP + 8;
  static constexpr UINT_PTR kWakeTimer = 0x5301;
  static constexpr UINT_PTR kLookTimer = 0x5302;

  // The window the messages and timers go to, from when it exists until it
  // goes (null).
  void SetWindow(HWND window);
  // The sharing this host serves: it says whether the first descriptor is
  // the line and how often the line must be looked at.
  void SetShare(const panel::ShareCamera* share) { share_ = share; }

  void WatchDescriptors(std::span<const std::intptr_t> descriptors) override;
  void WakeAt(std::optional<Clock::time_point> when) override;

  // The window's kLookTimer: the line when its input queue holds a byte.
  std::optional<std::intptr_t> LineWithInput() const;
  // Whether a socket message names a descriptor still watched (one posted
  // before its socket closed is not).
  bool Watches(std::intptr_t descriptor) const;
  // What is watched now, for the tests: sockets, and whether a timer looks
  // at the line.
  std::size_t watchedSockets() const { return socketCount_; }
  bool looksAtLine() const { return lookEvery_.has_value(); }

 private:
  void Unwatch();
  void ArmLook();

  HWND window_ = nullptr;
  const panel::ShareCamera* share_ = nullptr;
  // The server's three listeners and its controllers' streams.
  std::array<std::intptr_t, 3 + share::kMaxControllers> sockets_{};
  std::size_t socketCount_ = 0;
  std::optional<std::intptr_t> line_;
  std::optional<std::chrono::milliseconds> lookEvery_;
};

}  // namespace pelmar::win32
