#include "tools/cli_wait_port.h"

#include "tools/cli_host.h"

namespace pelmar::tools {
namespace {

// Told each time the devices may have changed, and once more at the end.
class LostPortLook final : public panel::HostClient {
 public:
  LostPortLook(panel::LostPort& lost, panel::Host& host, panel::Host::Clock::time_point end)
      : lost_(lost), host_(host) {
    host_.HearDeviceChanges(*this, true);
    host_.WakeAt(*this, end);
  }
  ~LostPortLook() { host_.Forget(*this); }
  LostPortLook(const LostPortLook&) = delete;
  LostPortLook& operator=(const LostPortLook&) = delete;

  bool done() const { return done_; }

  void OnDevicesChanged() override {
    if (!done_) Look();
  }
  // The time is up: one last look, as the end may have come while the
  // device came back.
  void OnWake() override {
    if (!done_) Look();
    done_ = true;
  }

 private:
  void Look() { done_ = !lost_.deviceGone() || lost_.ReopenLostPort(); }

  panel::LostPort& lost_;
  panel::Host& host_;
  bool done_ = false;
};

}  // namespace

void WaitForLostPort(panel::LostPort& lost, std::chrono::steady_clock::duration limit) {
  const auto end = panel::Host::Clock::now() + limit;
  if (!lost.deviceGone() || lost.ReopenLostPort()) return;
  CliHost host;
  LostPortLook look(lost, host, end);
  while (!look.done() && host.WaitOnce()) {
  }
}

}  // namespace pelmar::tools
