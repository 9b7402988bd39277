/*
 * Turns readable descriptors and a deadline into callbacks on the Qt event loop. WatchDescriptors
 * keeps one read notifier for each descriptor and hands the readable one to onInput_. WakeAt
 * drives a single one-shot timer that calls onWake_, so a new deadline replaces the one before.
 */
#include "ui/qt/share_watch.h"

#include <QSocketNotifier>
#include <algorithm>

namespace pelmar::qt {

ShareWatch::ShareWatch(std::function<void(std::intptr_t)> onInput, std::function<void()> onWake)
    : onInput_(std::move(onInput)), onWake_(std::move(onWake)) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [this] { onWake_(); });
}

ShareWatch::~ShareWatch() = default;

void ShareWatch::WatchDescriptors(std::span<const std::intptr_t> descriptors) {
  // The same set after most steps: the notifiers stay as they are.
  if (std::equal(descriptors.begin(), descriptors.end(), watched_.begin(), watched_.end())) return;
  for (QSocketNotifier* notifier : notifiers_) {
    // This may run inside one of their own signals: they go once it returns.
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  notifiers_.clear();
  watched_.assign(descriptors.begin(), descriptors.end());
  for (const std::intptr_t descriptor : watched_) {
    auto* notifier =
        new QSocketNotifier(static_cast<qintptr>(descriptor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this,
            [this, descriptor] { onInput_(descriptor); });
    notifiers_.push_back(notifier);
  }
}

void ShareWatch::WakeAt(std::optional<Clock::time_point> when) {
  if (!when) {
    wake_.stop();
    return;
  }
  // Rounded up so that the timer is not set short of the deadline: 2.3 ms left starts it at 3, and
  // a deadline already past starts it at 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now());
  wake_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
}

}  // namespace pelmar::qt
