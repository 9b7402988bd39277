#include "ui/qt/event_host.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <algorithm>

namespace pelmar::qt {

EventHost::EventHost(std::function<void()> afterDelivery)
    : afterDelivery_(std::move(afterDelivery)) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [this] {
    clients_.DeliverDue(Clock::now());
    Rearm();
    if (afterDelivery_) afterDelivery_();
  });
  deviceWatch_ = new QFileSystemWatcher(this);
  connect(deviceWatch_, &QFileSystemWatcher::directoryChanged, this,
          [this] { OnDevicesChanged(); });
  WatchDeviceFolders();
}

EventHost::~EventHost() = default;

void EventHost::Watch(panel::HostClient& client, const panel::Watched& watched) {
  if (clients_.Watch(client, watched)) Rewatch();
}

void EventHost::WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) {
  clients_.WakeAt(client, when);
  // Rearmed even when this client's time stayed: a time that has passed is
  // due at once.
  Rearm();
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

void EventHost::Rewatch() {
  wanted_.clear();
  clients_.ForEachHandle([this](std::intptr_t handle) {
    if (std::find(wanted_.begin(), wanted_.end(), handle) == wanted_.end()) {
      wanted_.push_back(handle);
    }
  });
  // The same set after most steps: the notifiers stay as they are.
  if (wanted_ == watched_) return;
  for (QSocketNotifier* notifier : notifiers_) {
    // This may run inside one of their own signals: they go once it returns.
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  notifiers_.clear();
  watched_ = wanted_;
  for (const std::intptr_t handle : watched_) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, handle] {
      clients_.DeliverInput(handle);
      if (afterDelivery_) afterDelivery_();
    });
    notifiers_.push_back(notifier);
  }
}

void EventHost::Rearm() {
  const std::optional<Clock::time_point> when = clients_.NextWake();
  if (!when) {
    wake_.stop();
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now());
  wake_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
}

void EventHost::SetDeviceFolders(const QStringList& folders) {
  deviceFolders_ = folders;
  if (!deviceWatch_->directories().isEmpty()) {
    deviceWatch_->removePaths(deviceWatch_->directories());
  }
  WatchDeviceFolders();
}

void EventHost::WatchDeviceFolders() {
  // A folder that appears later (the by-id links come with the first USB
  // adapter) is watched from the change in its parent that made it.
  for (const QString& folder : deviceFolders_) {
    if (!deviceWatch_->directories().contains(folder) && QFileInfo(folder).isDir()) {
      deviceWatch_->addPath(folder);
    }
  }
}

void EventHost::OnDevicesChanged() {
  WatchDeviceFolders();
  clients_.DeliverDevicesChanged();
  if (afterDelivery_) afterDelivery_();
}

void EventHost::NoteHeldInput(const panel::HeldInput& input) {
  clients_.DeliverHeldInput(input);
}

}  // namespace pelmar::qt
