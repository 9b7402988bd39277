#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "transport/network/socket_address.h"

namespace pelmar::transport {

// More than any camera's name gives; the rest are left untried.
inline constexpr std::size_t kMaxAddresses = 8;

struct NameLookup {
  int resolverError = 0;  // the resolver's own code (EAI_*), 0 when it answered
  int systemError = 0;    // errno, where the resolver says the system failed
  std::array<SocketAddress, kMaxAddresses> addresses{};
  std::size_t count = 0;
};

// Turns a host name into addresses. It may wait as long as the name service
// does; ResolveWithin bounds that wait. Tests put in one of their own, so that
// no test asks a real name server.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  virtual NameLookup Resolve(const std::string& host, std::uint16_t port, bool stream) = 0;
};

// The system's resolver (getaddrinfo). Names under ".invalid" are refused
// before it is asked, as such names never exist (RFC 6761).
std::shared_ptr<NameResolver> SystemResolver();

// Asks `resolver` on a thread of its own and waits at most `limit`; an
// address written out is converted at once, on the caller's thread. A name
// server that does not answer in time raises CSerialException with the
// resolver's "try again" code; the lookup left behind ends on its own.
NameLookup ResolveWithin(const std::shared_ptr<NameResolver>& resolver, const std::string& host,
                         std::uint16_t port, bool stream, std::chrono::milliseconds limit);

// A name under ".invalid", which never exists (RFC 6761): refused before any
// name server is asked.
bool IsReservedInvalidName(std::string_view host);

// A host name the port box may hand to a resolver: not empty, and free of
// NUL and every other control character, which a resolver would cut or
// misread.
bool IsResolvableText(const std::string& host);

}  // namespace pelmar::transport
