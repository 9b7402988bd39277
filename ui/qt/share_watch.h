#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "panel/share_camera.h"

class QSocketNotifier;

namespace pelmar::qt {

// The Qt window's part in sharing: a QSocketNotifier on each descriptor the
// server names and one single-shot timer for its deadline, so that nothing
// runs while no controller and no camera sends.
class ShareWatch final : public QObject, public panel::ShareHost {
 public:
  ShareWatch(std::function<void(std::intptr_t)> onInput, std::function<void()> onWake);
  ~ShareWatch() override;

  void WatchDescriptors(std::span<const std::intptr_t> descriptors) override;
  void WakeAt(std::optional<Clock::time_point> when) override;

  std::size_t watched() const { return watched_.size(); }

 private:
  std::function<void(std::intptr_t)> onInput_;
  std::function<void()> onWake_;
  std::vector<std::intptr_t> watched_;
  std::vector<QSocketNotifier*> notifiers_;
  QTimer wake_;
};

}  // namespace pelmar::qt
