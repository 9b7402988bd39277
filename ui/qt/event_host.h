#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "panel/host.h"

class QFileSystemWatcher;
class QSocketNotifier;

namespace pelmar::qt {

// The Qt window's host: a QSocketNotifier on each handle its clients watch,
// one single-shot timer for the earliest wake-up, and the system's notice of
// devices coming and going in the device folders (QFileSystemWatcher), so
// that nothing runs while nothing is due.
class EventHost final : public QObject, public panel::Host {
 public:
  // `afterDelivery` runs once a client has been told of what came (the
  // window's traffic view catches up with what its step recorded).
  explicit EventHost(std::function<void()> afterDelivery);
  ~EventHost() override;

  void Watch(panel::HostClient& client, const panel::Watched& watched) override;
  void WakeAt(panel::HostClient& client, std::optional<Clock::time_point> when) override;
  void HearHeldInput(panel::HostClient& client, bool on) override;
  void HearDeviceChanges(panel::HostClient& client, bool on) override;
  void Forget(panel::HostClient& client) override;

  // The folders whose changes may mean a device came or went: /dev and the
  // by-id links by default; tests give folders of their own.
  void SetDeviceFolders(const QStringList& folders);
  // What the window saw of a key held down or let go.
  void NoteHeldInput(const panel::HeldInput& input);

  // Handles watched now, each once.
  std::size_t watched() const { return watched_.size(); }

 private:
  void Rewatch();
  void Rearm();
  void WatchDeviceFolders();
  void OnDevicesChanged();

  panel::HostClients clients_;
  std::function<void()> afterDelivery_;
  std::vector<std::intptr_t> watched_;
  std::vector<std::intptr_t> wanted_;
  std::vector<QSocketNotifier*> notifiers_;
  QTimer wake_;
  QFileSystemWatcher* deviceWatch_ = nullptr;
  QStringList deviceFolders_{QStringLiteral("/dev"), QStringLiteral("/dev/serial"),
                             QStringLiteral("/dev/serial/by-id")};
};

}  // namespace pelmar::qt
