#pragma once

#include <winsock2.h>

#include "transport/name_resolver.h"

namespace pelmar::link {

// Starts Windows sockets (version 2.2) once for the whole program, before its
// first socket or name lookup; raises with WSAStartup's code where it fails.
void EnsureWinsock();

SocketAddress FromSockaddr(const sockaddr* address);

}  // namespace pelmar::link
