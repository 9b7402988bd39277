#include "transport/network/name_resolver.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "transport/network/socket_calls.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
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

// An IPv4 or IPv6 address written out in full: its lookup is a conversion
// that never asks a name server, so it needs no thread to be bounded. Text
// that only looks like one goes the bounded way.
bool IsNumericHost(std::string_view host) {
  if (std::count(host.begin(), host.end(), ':') >= 2) {
    const std::string_view address = host.substr(0, host.find('%'));  // less a zone
    return std::all_of(address.begin(), address.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
  }
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    if (dot == host.size()) return parts == 4;
    start = dot + 1;
  }
}

NameLookup ResolveApart(const std::shared_ptr<NameResolver>& resolver, const std::string& host,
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
  return pending->result;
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
  NameLookup lookup;
  if (IsNumericHost(host)) {
    lookup = resolver->Resolve(host, port, stream);
  } else {
    lookup = ResolveApart(resolver, host, port, stream, limit);
  }
  if (lookup.systemError != 0) ThrowSerialException(static_cast<std::uint32_t>(lookup.systemError));
  if (lookup.resolverError != 0) ThrowResolverException(lookup.resolverError);
  return lookup;
}

}  // namespace pelmar::transport
