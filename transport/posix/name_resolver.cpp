/*
 * Looks a host up with getaddrinfo and gives back its distinct IPv4 and IPv6 addresses in the
 * system's order. Each list entry is converted, compared with those already kept and then stored,
 * until the fixed array is full. Failures come back as codes in the result, not as exceptions.
 */
#include "transport/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelmar::link {
namespace {

SocketAddress FromSockaddr(const sockaddr* address) {
  SocketAddress result;
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    result.ipv6 = true;
    std::memcpy(result.ip.data(), &v6->sin6_addr, 16);
    result.port = ntohs(v6->sin6_port);
    // A link-local address (fe80::...) is ambiguous without the interface this names.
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
    // The longest port, "65535", takes 6 of these bytes with its NUL.
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned{port});
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(host.c_str(), service, &hints, &list);
    // EAI_SYSTEM says only that the cause is in errno, so it is saved before another call can
    // overwrite it.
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
    // A lookup that succeeded but listed neither IPv4 nor IPv6 counts as an unknown name, so an
    // empty result always carries an error.
    if (lookup.count == 0) lookup.resolverError = EAI_NONAME;
    return lookup;
  }
};

}  // namespace

std::shared_ptr<NameResolver> SystemResolver() {
  static const std::shared_ptr<NameResolver> resolver = std::make_shared<GetAddrInfoResolver>();
  return resolver;
}

}  // namespace pelmar::link
