#include "transport/name_resolver.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "transport/serial_exception.h"
#include "transport/socket_calls.h"

namespace pelmar::link {
namespace {

// What the asking thread and the lookup's thread share; whichever lets go
// last frees it, so a lookup that outlives its caller writes into live memory.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  NameLookup result;
};

bool EndsWithNoCase(std::string_view text, std::string_view lowerSuffix) {
  if (text.size() < lowerSuffix.size()) return false;
  text = text.substr(text.size() - lowerSuffix.size());
  return std::equal(lowerSuffix.begin(), lowerSuffix.end(), text.begin(), [](char l, char typed) {
    return std::tolower(static_cast<unsigned char>(typed)) == l;
  });
}

}  // namespace

bool IsReservedInvalidName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return EndsWithNoCase(host, ".invalid") || (host.size() == 7 && EndsWithNoCase(host, "invalid"));
}

bool IsResolvableText(const std::string& host) {
  return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

NameLookup ResolveWithin(const std::shared_ptr<NameResolver>& resolver, const std::string& host,
                         std::uint16_t port, bool stream, std::chrono::milliseconds limit) {
  // glibc asks each name server 5 s, twice: far longer than the window may
  // stand still. The lookup runs apart and is waited for only so long.
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, resolver, host, port, stream] {
    NameLookup result = resolver->Resolve(host, port, stream);
    const std::lock_guard lock(pending->mutex);
    pending->result = result;
    pending->finished = true;
    pending->done.notify_all();
  }).detach();
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
    ThrowNetworkFault(NetworkFault::NameTimedOut);
  }
  const NameLookup& lookup = pending->result;
  if (lookup.systemError != 0) ThrowSerialException(static_cast<std::uint32_t>(lookup.systemError));
  if (lookup.resolverError != 0) ThrowResolverException(lookup.resolverError);
  return lookup;
}

}  // namespace pelmar::link
