#pragma once

namespace pelmar::transport {

// Starts Windows sockets (version 2.2) once for the whole program, before its
// first socket; raises with WSAStartup's code where it fails.
void EnsureWinsock();

}  // namespace pelmar::transport
