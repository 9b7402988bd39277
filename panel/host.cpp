/*
 * Keeps a fixed table of host clients and passes on to them what a front end's loop saw. A client
 * gets its slot at its first request of any kind and holds it until Forget empties it. The queries
 * reduce the table to what the loop must arm: the shortest look interval, the earliest wake-up.
 * Each delivery first copies the clients concerned into a local array and then calls them in slot
 * order, checking before each call that the client is still in the table, because a call may
 * change it.
 */
#include "panel/host.h"

#include <algorithm>
#include <stdexcept>

namespace pelmar::panel {

HostClients::Entry* HostClients::Find(const HostClient& client) {
  for (Entry& entry : entries_) {
    if (entry.client == &client) return &entry;
  }
  return nullptr;
}

// Looks for the client's own slot before a free one, so a client never holds two. A free slot
// needs no clearing here, as Forget has already reset its fields.
HostClients::Entry& HostClients::Take(HostClient& client) {
  if (Entry* entry = Find(client)) return *entry;
  for (Entry& entry : entries_) {
    if (entry.client) continue;
    entry.client = &client;
    return entry;
  }
  // The panel's features are few and fixed: more is a fault of the build.
  throw std::logic_error("more clients of the host than it keeps");
}

// Compares addresses only and never reads through the pointer.
bool HostClients::StillHere(const HostClient* client) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [client](const Entry& entry) { return entry.client == client; });
}

bool HostClients::Watch(HostClient& client, const Watched& watched) {
  Entry& entry = Take(client);
  // Handles are compared in order and number: {3, 5} after {5, 3} counts as a change.
  if (std::equal(watched.handles.begin(), watched.handles.end(), entry.handles.begin(),
                 entry.handles.end()) &&
      watched.line == entry.line && watched.lookEvery == entry.lookEvery) {
    return false;
  }
  // Copies the handles out of the caller's span, reusing the list's capacity.
  entry.handles.assign(watched.handles.begin(), watched.handles.end());
  entry.line = watched.line;
  entry.lookEvery = watched.lookEvery;
  return true;
}

bool HostClients::WakeAt(HostClient& client, std::optional<Host::Clock::time_point> when) {
  Entry& entry = Take(client);
  // DeliverDue empties the time it has spent, so asking again for that same time counts as a
  // change.
  if (entry.wake == when) return false;
  entry.wake = when;
  return true;
}

void HostClients::HearHeldInput(HostClient& client, bool on) {
  Take(client).hearsHeld = on;
}

void HostClients::HearDeviceChanges(HostClient& client, bool on) {
  Take(client).hearsDevices = on;
}

void HostClients::Forget(HostClient& client) {
  if (Entry* entry = Find(client)) {
    entry->client = nullptr;
    // clear() keeps the list's capacity for the slot's next holder.
    entry->handles.clear();
    entry->line.reset();
    entry->lookEvery.reset();
    entry->wake.reset();
    entry->hearsHeld = false;
    entry->hearsDevices = false;
  }
}

std::optional<std::chrono::milliseconds> HostClients::LookEvery() const {
  std::optional<std::chrono::milliseconds> every;
  for (const Entry& entry : entries_) {
    // An interval without a line does not count. With lines at 50 ms and 20 ms the result is 20
    // ms.
    if (!entry.client || !entry.line || !entry.lookEvery) continue;
    if (!every || *entry.lookEvery < *every) every = entry.lookEvery;
  }
  return every;
}

std::optional<Host::Clock::time_point> HostClients::NextWake() const {
  std::optional<Host::Clock::time_point> next;
  for (const Entry& entry : entries_) {
    if (!entry.client || !entry.wake) continue;
    if (!next || *entry.wake < *next) next = entry.wake;
  }
  return next;
}

bool HostClients::Watches(std::intptr_t handle) const {
  return std::any_of(entries_.begin(), entries_.end(), [handle](const Entry& entry) {
    return entry.client &&
           std::find(entry.handles.begin(), entry.handles.end(), handle) != entry.handles.end();
  });
}

void HostClients::DeliverInput(std::intptr_t handle) {
  Chosen chosen{};
  std::size_t count = 0;
  for (const Entry& entry : entries_) {
    if (entry.client &&
        std::find(entry.handles.begin(), entry.handles.end(), handle) != entry.handles.end()) {
      chosen[count++] = entry.client;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    // One client's call may have let go of the handle, or of the other.
    HostClient* client = chosen[i];
    // Looked up afresh, since an earlier call may have replaced this client's handles or moved it
    // to another slot.
    const Entry* entry = Find(*client);
    if (!entry ||
        std::find(entry->handles.begin(), entry->handles.end(), handle) == entry->handles.end()) {
      continue;
    }
    client->OnInput(handle);
  }
}

void HostClients::DeliverDue(Host::Clock::time_point now) {
  Chosen chosen{};
  std::size_t count = 0;
  for (Entry& entry : entries_) {
    // A time equal to `now` is due: at 150, wake-ups at 100 and 150 are delivered and one at 200
    // stays.
    if (entry.client && entry.wake && *entry.wake <= now) {
      // Spent before the call, so that the client may ask for the next.
      entry.wake.reset();
      chosen[count++] = entry.client;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (StillHere(chosen[i])) chosen[i]->OnWake();
  }
}

void HostClients::DeliverHeldInput(const HeldInput& input) {
  Chosen chosen{};
  std::size_t count = 0;
  for (const Entry& entry : entries_) {
    if (entry.client && entry.hearsHeld) chosen[count++] = entry.client;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (StillHere(chosen[i])) chosen[i]->OnHeldInput(input);
  }
}

void HostClients::DeliverDevicesChanged() {
  Chosen chosen{};
  std::size_t count = 0;
  for (const Entry& entry : entries_) {
    if (entry.client && entry.hearsDevices) chosen[count++] = entry.client;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (StillHere(chosen[i])) chosen[i]->OnDevicesChanged();
  }
}

}  // namespace pelmar::panel
