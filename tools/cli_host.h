#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "panel/host.h"

namespace pelmar::tools {

// pelmar-cli's host: one wait, on every handle its clients watch and on the
// stop signal, until the earliest wake-up (poll on POSIX,
// WaitForMultipleObjects on Windows). pelmar-cli has no notice of devices
// coming and going: while a client hears of them, the wait ends every
// kDeviceLook to tell it they may have changed, and only then.
class CliHost final : public panel::Host {
 public:
  // As wait-port looks.
  static constexpr std::chrono::milliseconds kDeviceLook{100};
  // The handles one wait takes, every client's together.
  static constexpr std::size_t kMaxHandles = 32;

  // `afterDelivery` runs once a client has been told of what came (the
  // trace written as far as its step).
  explicit CliHost(std::function<void()> afterDelivery = {});
  ~CliHost();
  CliHost(const CliHost&) = delete;
  CliHost& operator=(const CliHost&) = delete;

  void Watch(panel::HostClient& client, const panel::Watched& watched) override;
  void WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) override;
  void HearHeldInput(panel::HostClient& client, bool on) override;
  void HearDeviceChanges(panel::HostClient& client, bool on) override;
  void Forget(panel::HostClient& client) override;

  // Waits once and tells each client what came for it. False, with nothing
  // delivered, once a stop signal has been caught.
  bool WaitOnce();

 private:
  // The system's one wait: marks in `ready` which of `handles` have input
  // (`line`, when given, is the serial line among them, looked at every
  // `lookEvery` where it cannot signal). False when a stop came.
  bool Wait(std::span<const std::intptr_t> handles, std::span<bool> ready,
            std::optional<std::intptr_t> line, std::optional<Clock::time_point> deadline);
  void Delivered();

  struct SystemWait;
  panel::HostClients clients_;
  std::function<void()> afterDelivery_;
  std::unique_ptr<SystemWait> system_;
  std::size_t devicesHeard_ = 0;
  std::optional<Clock::time_point> nextDeviceLook_;
};

}  // namespace pelmar::tools
