#pragma once

// BSD sockets and Windows sockets share their address types, the resolver
// and most calls; code that both platforms compile includes the system's
// socket headers through this file, the one place that picks them.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace pelmar::transport {

// Makes the system's sockets ready for this program's first socket or name
// lookup: WSAStartup once on Windows, nothing elsewhere. 0, or the
// system's code for why not.
#ifdef _WIN32
int StartSockets();
#else
inline int StartSockets() {
  return 0;
}
#endif

}  // namespace pelmar::transport
