/*
 * Turns a host name into a short list of distinct IPv4 and IPv6 addresses through getaddrinfo, in
 * the order the system gives them. Failures come back inside the NameLookup, the resolver's codes
 * in resolverError and the system's in systemError. SystemResolver hands the same instance to
 * every caller.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "transport/network/name_resolver.h"
#include "transport/network/system_socket_address.h"

namespace pelmar::transport {
namespace {

class GetAddrInfoResolver final : public NameResolver {
 public:
  NameLookup Resolve(const std::string& host, std::uint16_t port, bool stream) override {
    NameLookup lookup;
    if (IsReservedInvalidName(host)) {
      lookup.resolverError = EAI_NONAME;
      return lookup;
    }
    if (const int notStarted = StartSockets(); notStarted != 0) {
      lookup.systemError = notStarted;
      return lookup;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    // The longest port, 65535, takes five digits and a terminator.
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned{port});
    addrinfo* list = nullptr;
    // Windows gives its failures as WSA codes, which its message table knows.
    const int result = ::getaddrinfo(host.c_str(), service, &hints, &list);
#ifdef EAI_SYSTEM
    // EAI_SYSTEM says only that errno holds the reason, so errno is copied before another call can
    // change it.
    if (result == EAI_SYSTEM) lookup.systemError = errno;
#endif
    if (result != 0) {
      lookup.resolverError = result;
      return lookup;
    }
    for (const addrinfo* a = list; a != nullptr && lookup.count < kMaxAddresses; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      const SocketAddress address = FromSockaddr(a->ai_addr);
      // The same address under another protocol entry is not another camera.
      const auto end = lookup.addresses.begin() + static_cast<std::ptrdiff_t>(lookup.count);
      // Only the filled part is searched. Equality covers the scope too, so one link-local address
      // on two interfaces stays two entries.
      if (std::find(lookup.addresses.begin(), end, address) != end) continue;
      lookup.addresses[lookup.count++] = address;
    }
    ::freeaddrinfo(list);
    // A lookup can succeed and still give no address of either family.
    if (lookup.count == 0) lookup.resolverError = EAI_NONAME;
    return lookup;
  }
};

}  // namespace

std::shared_ptr<NameResolver> SystemResolver() {
  static const std::shared_ptr<NameResolver> resolver = std::make_shared<GetAddrInfoResolver>();
  return resolver;
}

}  // namespace pelmar::transport
