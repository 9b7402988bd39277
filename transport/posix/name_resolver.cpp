#include "transport/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "transport/serial_exception.h"

namespace pelmar::link {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view lowerSuffix) {
  if (text.size() < lowerSuffix.size()) return false;
  text = text.substr(text.size() - lowerSuffix.size());
  return std::equal(lowerSuffix.begin(), lowerSuffix.end(), text.begin(), [](char l, char typed) {
    return std::tolower(static_cast<unsigned char>(typed)) == l;
  });
}

bool IsReservedInvalidName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return EndsWithNoCase(host, ".invalid") || (host.size() == 7 && EndsWithNoCase(host, "invalid"));
}

SocketAddress FromSockaddr(const sockaddr* address) {
  SocketAddress result;
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    result.ipv6 = true;
    std::memcpy(result.ip.data(), &v6->sin6_addr, 16);
    result.port = ntohs(v6->sin6_port);
    result.scopeId = v6->sin6_scope_id;
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(result.ip.data(), &v4->sin_addr, 4);
    result.port = ntohs(v4->sin_port);
  }
  return result;
}

class GetAddrInfoResolver final : public NameResolver {
 public:
  NameLookup Resolve(const std::string& host, std::uint16_t port, bool stream) override {
    NameLookup lookup;
    if (IsReservedInvalidName(host)) {
      lookup.resolverError = EAI_NONAME;
      return lookup;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned{port});
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(host.c_str(), service, &hints, &list);
    if (result == EAI_SYSTEM) lookup.systemError = errno;
    if (result != 0) {
      lookup.resolverError = result;
      return lookup;
    }
    for (const addrinfo* a = list; a != nullptr && lookup.count < kMaxAddresses; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      const SocketAddress address = FromSockaddr(a->ai_addr);
      // The same address under another protocol entry is not another camera.
      const auto end = lookup.addresses.begin() + static_cast<std::ptrdiff_t>(lookup.count);
      if (std::find(lookup.addresses.begin(), end, address) != end) continue;
      lookup.addresses[lookup.count++] = address;
    }
    ::freeaddrinfo(list);
    if (lookup.count == 0) lookup.resolverError = EAI_NONAME;
    return lookup;
  }
};

// What the asking thread and the lookup's thread share; whichever lets go
// last frees it, so a lookup that outlives its caller writes into live memory.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  NameLookup result;
};

}  // namespace

std::shared_ptr<NameResolver> SystemResolver() {
  static const std::shared_ptr<NameResolver> resolver = std::make_shared<GetAddrInfoResolver>();
  return resolver;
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
    ThrowResolverException(EAI_AGAIN);
  }
  const NameLookup& lookup = pending->result;
  if (lookup.systemError != 0) ThrowSerialException(static_cast<std::uint32_t>(lookup.systemError));
  if (lookup.resolverError != 0) ThrowResolverException(lookup.resolverError);
  return lookup;
}

}  // namespace pelmar::link
