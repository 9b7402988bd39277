#pragma once

#include "transport/network/name_resolver.h"
#include "transport/network/system_sockets.h"

namespace pelmar::transport {

// Between the portable SocketAddress and the system's socket addresses.
sockaddr_storage ToSockaddr(const SocketAddress& address);
SocketAddress FromSockaddr(const sockaddr* address);
socklen_t LengthOf(const sockaddr_storage& address);

// The same address with port 0, so that binding to it takes whatever port
// the system gives.
void ClearPort(sockaddr_storage& address);

}  // namespace pelmar::transport
