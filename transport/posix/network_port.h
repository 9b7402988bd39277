#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/camera_port.h"
#include "transport/network_address.h"
#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "model/posix/file_descriptor.h"

namespace pelmar::link {

// A camera on the network, seen as a port: the exchange's write, fixed wait
// and read work as on a line, with datagrams or a stream beneath.
class NetworkPort final : public CameraPort {
 public:
  // Bounds on what may block the one thread: a connection that is neither
  // made nor refused, and a stream whose far end takes nothing.
  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  static constexpr std::chrono::milliseconds kSendTimeout{2000};
  // Datagrams one read or purge looks at, so that a sender that never stops
  // cannot hold the window.
  static constexpr int kMaxDatagramsPerCall = 1024;

  NetworkPort() = default;
  ~NetworkPort() override;
  NetworkPort(const NetworkPort&) = delete;
  NetworkPort& operator=(const NetworkPort&) = delete;

  // Resolves the host and, for TCP, connects within kConnectTimeout; for the
  // encapsulated form sends the sequence reset. A name that does not resolve
  // raises with the resolver's code, a refused or timed-out connection with
  // the system's.
  void Open(const NetworkAddress& address);

  bool IsOpen() const override { return socket_.valid(); }
  void Close() noexcept override;
  void PurgeInput() override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // Gathers the payloads of the camera's replies (datagrams from the camera's
  // address, in the encapsulated form of the latest message's sequence
  // number) or the stream's bytes; the others are dropped and noted.
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override;
  void SetObserver(PortObserver* observer) override { observer_ = observer; }

  NetworkForm form() const { return form_; }
  // The sequence number of the latest message sent (the reset's is 0).
  std::uint32_t sequence() const { return sequence_; }

 private:
  void OpenDatagrams(const NetworkAddress& address, std::uint16_t port);
  void Connect(const NetworkAddress& address, std::uint16_t port);
  void SendDatagram(std::uint16_t payloadType, const std::uint8_t* bytes, std::size_t count);
  void SendStream(const std::uint8_t* bytes, std::size_t count);
  std::size_t ReadDatagrams(std::uint8_t* buffer, std::size_t maximum);
  std::size_t ReadStream(std::uint8_t* buffer, std::size_t maximum);
  void Drop(std::size_t kept, DropReason reason, const sockaddr_storage& from);

  model::FileDescriptor socket_;
  NetworkForm form_ = NetworkForm::EncapsulatedUdp;
  sockaddr_storage peer_{};
  std::uint32_t sequence_ = 0;
  // One datagram's header and as much payload as a read can take: a longer
  // one is cut, as a line's read would leave the rest unread.
  std::array<std::uint8_t, kIpHeaderSize + kMessageBufferSize> datagram_{};
  std::array<char, 64> senderText_{};
  PortObserver* observer_ = nullptr;
};

}  // namespace pelmar::link
