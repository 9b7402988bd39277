// winsock2.h for WSAAsyncSelect; windows.h, which pelmar_dlg.h brings in
// first, leaves the old winsock.h out under WIN32_LEAN_AND_MEAN.
#include "ui/win32/share_watch.h"

#include <winsock2.h>

#include <algorithm>
#include <chrono>

#include "share/win32/share_wait_win32.h"

namespace pelmar::win32 {

void ShareWatch::SetWindow(HWND window) {
  if (window_ && window != window_) {
    Unwatch();
    KillTimer(window_, kWakeTimer);
    KillTimer(window_, kLookTimer);
    lookEvery_.reset();
  }
  window_ = window;
}

void ShareWatch::Unwatch() {
  // A socket the server has closed already refuses this; nothing is owed.
  for (std::size_t i = 0; i < socketCount_; ++i) {
    WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, 0, 0);
  }
  socketCount_ = 0;
}

void ShareWatch::WatchDescriptors(std::span<const std::intptr_t> descriptors) {
  if (!window_) return;
  // While the line's device is gone the server lists its sockets alone.
  const share::ShareServer* server = share_ ? share_->server() : nullptr;
  const bool lineFirst = server && server->lineAttached() && !descriptors.empty();
  line_.reset();
  if (lineFirst) line_ = descriptors.front();
  const std::span<const std::intptr_t> sockets = descriptors.subspan(lineFirst ? 1 : 0);
  // Sockets no longer listed stop posting; those listed are selected again,
  // which reposts what is already waiting on them.
  for (std::size_t i = 0; i < socketCount_; ++i) {
    if (std::find(sockets.begin(), sockets.end(), sockets_[i]) == sockets.end()) {
      WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, 0, 0);
    }
  }
  socketCount_ = std::min(sockets.size(), sockets_.size());
  std::copy_n(sockets.begin(), socketCount_, sockets_.begin());
  for (std::size_t i = 0; i < socketCount_; ++i) {
    WSAAsyncSelect(static_cast<SOCKET>(sockets_[i]), window_, kSocketMessage,
                   FD_READ | FD_ACCEPT | FD_CLOSE);
  }
}

void ShareWatch::WakeAt(std::optional<Clock::time_point> when) {
  if (!window_) return;
  if (when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now()).count();
    SetTimer(window_, kWakeTimer, static_cast<UINT>(std::clamp<long long>(left, 0, 0x7FFFFFFF)),
             nullptr);
  } else {
    KillTimer(window_, kWakeTimer);
  }
  // WakeAt comes last whenever the server's state may have changed.
  ArmLook();
}

void ShareWatch::ArmLook() {
  const share::ShareServer* server = share_ ? share_->server() : nullptr;
  std::optional<std::chrono::milliseconds> every;
  if (server && line_) {
    if (server->Deadline()) {
      every = share::kLookWhileTurnWaits;
    } else if (server->LineOwesAnswer()) {
      every = share::kLookWhileCompletionOwed;
    }
  }
  if (every == lookEvery_) return;
  lookEvery_ = every;
  if (every) {
    // The system rounds a period below its minimum (10 ms) up to it.
    SetTimer(window_, kLookTimer, static_cast<UINT>(every->count()), nullptr);
  } else {
    KillTimer(window_, kLookTimer);
  }
}

std::optional<std::intptr_t> ShareWatch::LineWithInput() const {
  if (line_ && share::LineHasInput(*line_)) return line_;
  return std::nullopt;
}

bool ShareWatch::Watches(std::intptr_t descriptor) const {
  return std::find(sockets_.begin(), sockets_.begin() + static_cast<std::ptrdiff_t>(socketCount_),
                   descriptor) != sockets_.begin() + static_cast<std::ptrdiff_t>(socketCount_);
}

}  // namespace pelmar::win32
