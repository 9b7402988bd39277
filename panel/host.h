#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelmar::panel {

// A key or a pad's button held down or let go, or a pad's axis moved, as a
// front end saw it: `code` is the key, button or axis in that front end's
// own numbering, `value` an axis's position (0 for a key or a button).
struct HeldInput {
  enum class Kind : std::uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp, AxisMoved };
  Kind kind = Kind::KeyDown;
  int code = 0;
  int value = 0;
};

// What one client of the host watches for input. A serial line among the
// handles is named as `line`: a system whose serial line cannot signal its
// input (Windows' COM port, opened without overlapped I/O) looks at it every
// `lookEvery` instead, and not at all while none is given; the others watch
// it as any other handle.
struct Watched {
  std::span<const std::intptr_t> handles;
  std::optional<std::intptr_t> line;
  std::optional<std::chrono::milliseconds> lookEvery;
};

// One who is woken by the host, always on the panel's thread, each only for
// what it asked itself: its own handles' input, its own wake-up time.
class HostClient {
 public:
  // One of its watched handles has input.
  virtual void OnInput(std::intptr_t /*handle*/) {}
  // Its wake-up time has come; there is none after it until it asks again.
  virtual void OnWake() {}
  // A key or a pad's button, while it hears held input.
  virtual void OnHeldInput(const HeldInput& /*input*/) {}
  // The system's devices changed (one came or went), while it hears of them.
  virtual void OnDevicesChanged() {}

 protected:
  ~HostClient() = default;
};

// What a front end's loop does for the panel and its features: it watches
// handles for input, keeps a wake-up time, and tells of held input and of the
// system's devices changing, each to the client that asked. Nothing else
// wakes them, so that an idle panel costs no CPU. Each front end has one,
// built on its own loop (Qt's, the Win32 message loop, pelmar-cli's wait).
class Host {
 public:
  using Clock = std::chrono::steady_clock;

  // Watches these for `client` from now on, in place of those it watched
  // before (none: nothing). The span is good until the next call.
  virtual void Watch(HostClient& client, const Watched& watched) = 0;
  // One wake-up of `client` at `when` (at once when it has passed), in place
  // of its one before; none: no wake-up.
  virtual void WakeAt(HostClient& client, std::optional<Clock::time_point> when) = 0;
  // Whether `client` hears held input and the devices' changes from now on.
  virtual void HearHeldInput(HostClient& client, bool on) = 0;
  virtual void HearDeviceChanges(HostClient& client, bool on) = 0;
  // Forgets `client`: nothing of it is watched or delivered any more.
  virtual void Forget(HostClient& client) = 0;

 protected:
  ~Host() = default;
};

// The book a front end's host keeps of its clients, the same on every
// system: what each watches and when each wakes, and the delivery of what
// came to the one it is for. A front end arms its own notifiers and timers
// from it and hands it what its loop saw. Lists are kept per client and
// reused, so that a client's rearming after each message allocates nothing
// once they have grown.
class HostClients {
 public:
  static constexpr std::size_t kMaxClients = 8;

  // What Host's calls do to the book; false when nothing changed (the
  // front end need not rearm).
  bool Watch(HostClient& client, const Watched& watched);
  bool WakeAt(HostClient& client, std::optional<Host::Clock::time_point> when);
  void HearHeldInput(HostClient& client, bool on);
  void HearDeviceChanges(HostClient& client, bool on);
  void Forget(HostClient& client);

  // Every handle watched, by every client, each once per client.
  template <typename Each>
  void ForEachHandle(Each&& each) const {
    for (const Entry& entry : entries_) {
      if (!entry.client) continue;
      for (const std::intptr_t handle : entry.handles) each(handle);
    }
  }
  // Every client's serial line among its handles, looked at or not.
  template <typename Each>
  void ForEachLine(Each&& each) const {
    for (const Entry& entry : entries_) {
      if (entry.client && entry.line) each(*entry.line);
    }
  }
  // Lines that are looked at (on a system that cannot signal them), and the
  // shortest time between looks any client wants; none: no line is looked at.
  std::optional<std::chrono::milliseconds> LookEvery() const;
  template <typename Each>
  void ForEachLookedLine(Each&& each) const {
    for (const Entry& entry : entries_) {
      if (entry.client && entry.line && entry.lookEvery) each(*entry.line);
    }
  }
  // Each client that hears the devices' changes.
  template <typename Each>
  void ForEachDeviceHearer(Each&& each) const {
    for (const Entry& entry : entries_) {
      if (entry.client && entry.hearsDevices) each();
    }
  }
  // The earliest wake-up any client asked for.
  std::optional<Host::Clock::time_point> NextWake() const;
  // Whether any client watches `handle` (a notice posted before it was let
  // go is none of theirs).
  bool Watches(std::intptr_t handle) const;

  // Delivery: input on `handle`, to each client that watches it; OnWake to
  // each client whose time has come by `now`; held input and a devices'
  // change, to those that hear them. A client may rearm, or forget itself
  // or another, from inside its call.
  void DeliverInput(std::intptr_t handle);
  void DeliverDue(Host::Clock::time_point now);
  void DeliverHeldInput(const HeldInput& input);
  void DeliverDevicesChanged();

 private:
  struct Entry {
    HostClient* client = nullptr;
    std::vector<std::intptr_t> handles;
    std::optional<std::intptr_t> line;
    std::optional<std::chrono::milliseconds> lookEvery;
    std::optional<Host::Clock::time_point> wake;
    bool hearsHeld = false;
    bool hearsDevices = false;
  };
  Entry* Find(const HostClient& client);
  Entry& Take(HostClient& client);
  // The clients to call, chosen before the first is called, since a call may
  // change the book.
  using Chosen = std::array<HostClient*, kMaxClients>;
  bool StillHere(const HostClient* client) const;

  std::array<Entry, kMaxClients> entries_{};
};

}  // namespace pelmar::panel
