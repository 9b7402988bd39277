#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "transport/network/socket_address.h"

namespace pelmar::transport {

// The few socket calls the network port makes, one file per platform
// (posix/socket_calls_posix.cpp, win32/socket_calls_win32.cpp), so that the
// port's logic is written once and holds no system type.

// One socket, closed when it goes: a descriptor on POSIX, a SOCKET on Windows.
class Socket {
 public:
  Socket() = default;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  explicit operator bool() const { return handle_ != kNone; }
  std::intptr_t get() const { return handle_; }
  void reset() noexcept;

  // -1 on POSIX; INVALID_SOCKET, all bits set, on Windows.
  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
};

// What one read without waiting found.
struct Received {
  enum class Status : std::uint8_t {
    Data,     // size bytes (a datagram's whole size, even where only its start fit)
    Nothing,  // nothing is waiting
    Refused,  // the system reports an address nobody listens on (error holds its code)
    Failed,   // any other failure; error holds the system's code
  };
  Status status = Status::Nothing;
  std::size_t size = 0;
  std::uint32_t error = 0;
  SocketAddress from{};  // datagrams only
};

// Failures the port reports in the system's own numbering.
enum class NetworkFault : std::uint8_t {
  NoSuchName,       // the resolver's "no such name"
  BadService,       // the resolver's "service not known"
  NameTimedOut,     // the resolver's "try again": no answer in time
  TimedOut,         // a connection or a send that took too long
  Unreachable,      // no route to any address the name gave
  ConnectionReset,  // the camera closed the connection
  ProtocolError,    // the camera refused the sequence reset
};
[[noreturn]] void ThrowNetworkFault(NetworkFault fault);

// A non-blocking datagram socket bound to the local address the system would
// send to `peer` from, so that no other interface's host can reach it. Raises
// with the system's code.
Socket RoutedDatagramSocket(const SocketAddress& peer);

// A non-blocking datagram socket bound to `local` (port 0: any free one), as
// a camera waits for its controllers. Raises with the system's code.
Socket BoundDatagramSocket(const SocketAddress& local);

struct ConnectAttempt {
  Socket socket;            // connected, with Nagle's delay off; empty when not
  std::uint32_t error = 0;  // why not, where this address failed
  bool timedOut = false;    // the time ran out: no later address may be tried
};
// A non-blocking stream connected to `peer` within timeoutMs.
ConnectAttempt ConnectStream(const SocketAddress& peer, int timeoutMs);

std::optional<SocketAddress> LocalAddressOf(const Socket& socket);
// The address `text` writes in numbers, IPv6 where it holds a colon (without
// brackets), at `port`; nothing for a name or any other text.
std::optional<SocketAddress> NumericAddress(const std::string& text, std::uint16_t port);
// "127.0.0.1:52381" or "[::1]:52381", written into `text` without allocating.
void FormatAddress(const SocketAddress& address, std::span<char> text);

// Sends `header` then `payload` as one datagram; false when the system's
// buffer is full. Raises on any other failure.
bool SendDatagramTo(const Socket& socket, const SocketAddress& peer,
                    std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload);
// Sends what the stream takes now; nothing when its buffer is full. Raises on
// any other failure.
std::optional<std::size_t> SendSome(const Socket& socket, std::span<const std::uint8_t> bytes);
enum class SocketKind : std::uint8_t { Datagram, Stream };
// Takes one datagram, or a stream's waiting bytes, without waiting. A
// stream's end is Data of size 0.
Received ReceiveNow(const Socket& socket, std::span<std::uint8_t> buffer, SocketKind kind);

// Waits at most timeoutMs until the socket takes more; false when time ran out.
bool WaitWritable(const Socket& socket, int timeoutMs);
// Waits at most timeoutMs until one of `sockets` has input, and marks in
// `ready` which have; false when time ran out.
bool WaitReadable(std::span<const Socket* const> sockets, std::span<bool> ready, int timeoutMs);

}  // namespace pelmar::transport
