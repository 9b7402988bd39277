#pragma once

// A VISCA over IP controller of a test's own on a real loopback socket,
// written over the network port's socket calls, so that the suites that use
// it build and run on every system the port does.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "support/ip_datagram.h"
#include "transport/network/socket_calls.h"

namespace pelmar::testing {

class LoopbackController {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Kind = transport::SocketKind;

  // A datagram socket bound beside the loopback, or a stream connected to
  // `port` there (connected() says whether it was).
  LoopbackController(int port, bool ipv6 = false, Kind kind = Kind::Datagram)
      : kind_(kind),
        to_(*transport::NumericAddress(ipv6 ? "::1" : "127.0.0.1",
                                       static_cast<std::uint16_t>(port))) {
    if (kind == Kind::Stream) {
      transport::ConnectAttempt attempt = transport::ConnectStream(to_, 10000);
      socket_ = std::move(attempt.socket);
      connected_ = static_cast<bool>(socket_);
    } else {
      socket_ = transport::RoutedDatagramSocket(to_);
    }
  }
  bool connected() const { return connected_; }

  // What the system would not send whole fails the test that sent it.
  void Send(const Bytes& bytes) {
    if (kind_ == Kind::Datagram) {
      if (!transport::SendDatagramTo(socket_, to_, bytes, {})) {
        throw std::runtime_error("a controller's datagram was not sent whole");
      }
      return;
    }
    std::span<const std::uint8_t> rest(bytes);
    while (!rest.empty()) {
      const std::optional<std::size_t> sent = transport::SendSome(socket_, rest);
      if (!sent) {
        if (!transport::WaitWritable(socket_, 10000)) {
          throw std::runtime_error("a controller's stream took nothing");
        }
        continue;
      }
      rest = rest.subspan(*sent);
    }
  }

  // Whether something (or the stream's end) waits to be read now.
  bool Readable() const { return WaitFor(std::chrono::milliseconds(0)); }

  // The next datagram (or what the stream has) within `timeout`. The default
  // is for a reply a test expects, which ends the wait when it comes: long
  // enough for any loaded machine.
  std::optional<Bytes> Receive(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    if (!WaitFor(timeout)) return std::nullopt;
    Bytes buffer(256);
    const transport::Received got = transport::ReceiveNow(socket_, buffer, kind_);
    if (got.status != transport::Received::Status::Data || got.size == 0) return std::nullopt;
    buffer.resize(std::min(got.size, buffer.size()));
    return buffer;
  }

  // Whether the stream's peer has ended it (or it failed), looked at without
  // waiting: nothing while neither came, false when bytes came before the
  // end. Read, not waited for: a system's poll may mark a reset as no input.
  std::optional<bool> EndNow() {
    std::array<std::uint8_t, 1> byte{};
    const transport::Received got = transport::ReceiveNow(socket_, byte, kind_);
    using Status = transport::Received::Status;
    if (got.status == Status::Nothing) return std::nullopt;
    return got.status != Status::Data || got.size == 0;
  }

  const transport::Socket& socket() const { return socket_; }

 private:
  bool WaitFor(std::chrono::milliseconds timeout) const {
    const transport::Socket* sockets[] = {&socket_};
    bool ready[] = {false};
    return transport::WaitReadable(sockets, ready, static_cast<int>(timeout.count())) && ready[0];
  }

  Kind kind_;
  transport::SocketAddress to_;
  transport::Socket socket_;
  bool connected_ = false;
};

}  // namespace pelmar::testing
