#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "transport/camera_port.h"
#include "transport/network/name_resolver.h"
#include "transport/network/network_address.h"
#include "transport/network/socket_calls.h"

namespace pelmar::transport {

// A camera on the network, seen as a port: the exchange's write, fixed wait
// and read work as on a line, with datagrams or a stream beneath.
class NetworkPort final : public CameraPort {
 public:
  // Bounds on what may block the one thread: the whole "Open" (name lookup,
  // connection, the answer to the sequence reset), and a stream whose far
  // end takes nothing.
  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  static constexpr std::chrono::milliseconds kSendTimeout{2000};
  // How long "Open" waits for a camera to answer the sequence reset; one
  // that never does is still used, at the first address the name gave.
  static constexpr std::chrono::milliseconds kResetReplyWait{500};
  // How long "Open" waits at each of a name's addresses for the bare form's
  // camera to answer the version inquiry: twice an exchange's fixed wait.
  static constexpr std::chrono::milliseconds kVersionReplyWait{200};
  // How long a clean-out before an exchange may take: it empties what is
  // waiting, however much, but a sender that never stops cannot hold the
  // window.
  static constexpr std::chrono::milliseconds kPurgeTimeLimit{250};
  // Datagrams one read looks at, for the same reason.
  static constexpr int kMaxDatagramsPerCall = 1024;

  explicit NetworkPort(std::shared_ptr<NameResolver> resolver = SystemResolver());
  ~NetworkPort() override;
  NetworkPort(const NetworkPort&) = delete;
  NetworkPort& operator=(const NetworkPort&) = delete;

  // Resolves the host and, for TCP, connects to the first address that
  // takes it; for the datagram forms, listens on the local address that
  // routes to each address and settles on the one the camera answers from.
  // The encapsulated form sends each the sequence reset at once. The bare
  // form asks one address after another the version inquiry, which changes
  // nothing in a camera, until one answers, so that a camera on two of them
  // is asked once; when none does, it sends each message to one address, the
  // next one after a message that went unanswered, until one answers. The
  // address settled on is kept until the port closes: the next "Open" finds
  // the camera again. All within kConnectTimeout. Raises with the resolver's
  // or the system's code, and then leaves the port closed.
  //
  // A TCP connection that the camera ends (or the network breaks) during an
  // exchange fails that exchange; one whose end is known before an action
  // writes (the camera closed it while the operator was idle) fails
  // nothing. Either way the next purge or write connects again, within
  // kConnectTimeout, to the address it had and then to the name's others,
  // as the name gave them at "Open": no new lookup. Nothing that failed is
  // sent again.
  void Open(const NetworkAddress& address);

  bool IsOpen() const override { return endpointCount_ > 0; }
  void Close() noexcept override;
  void PurgeInput() override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // Gathers the payloads of the camera's replies (datagrams from the camera's
  // address, in the encapsulated form of the latest message's sequence
  // number) or the stream's bytes; the others are dropped and noted.
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override;
  bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;
  void SetObserver(PortObserver* observer) override { observer_ = observer; }
  // VISCA over IP gives each camera an address of its own; the bare forms may
  // front a serial bridge to a chain.
  bool ReachesChain() const override { return form_ != NetworkForm::EncapsulatedUdp; }
  // The bare form sends each message to one of the name's addresses until
  // one answers.
  std::size_t PeersToTry() const override {
    return form_ == NetworkForm::RawUdp && !chosen_ ? endpointCount_ : 1;
  }

  NetworkForm form() const { return form_; }
  // The sequence number of the latest message sent (the reset's is 0).
  std::uint32_t sequence() const { return sequence_; }
  // "127.0.0.1:52381" once the camera's address is settled; empty before.
  std::string_view cameraAddress() const;
  // The local address the port listens on, as cameraAddress() writes it.
  std::string_view localAddress() const;

 private:
  // One address the name gave, and the socket that talks to it.
  struct Endpoint {
    Socket socket;
    SocketAddress peer{};
  };

  void OpenWithin(const NetworkAddress& address, std::chrono::steady_clock::time_point deadline);
  void OpenDatagrams(const NameLookup& lookup, std::chrono::steady_clock::time_point deadline);
  // The bare form behind several addresses: asks each in turn which camera
  // is there, and keeps the first that answers.
  void FindBareCamera(std::chrono::steady_clock::time_point deadline);
  // Waits until `until` for the camera to answer at one of the first `asked`
  // endpoints (the reset's answer, or the version inquiry's), and keeps it.
  void AwaitFirstReply(std::size_t asked, std::chrono::steady_clock::time_point until);
  // True once the datagram in datagram_ was the camera's answer to the reset.
  bool TakeControlReply(std::size_t index, std::size_t size, const SocketAddress& from);
  // True once the datagram in datagram_ came from the address asked.
  bool TakeVersionReply(std::size_t index, std::size_t size, const SocketAddress& from);
  // Connects endpoint 0 to addresses_[first], or else to the first of the
  // others, in the name's order, that takes it, all within `deadline`.
  // Raises with the last address's code, or as timed out.
  void Connect(std::size_t first, std::chrono::steady_clock::time_point deadline);
  // A stream the camera has ended, connected again before the exchange.
  void Reconnect();
  // Connects again when the stream has ended, as a purge or a write found
  // it before writing anything of its own.
  void ReconnectIfEnded();
  // Runs a call on the stream; one that raises has ended the connection:
  // its socket is closed at once, and the next purge or write connects
  // again.
  template <typename Call>
  auto OnStream(Call&& call);
  // The stream's purge: empties what has arrived until `deadline`, after
  // connecting again to a camera that has ended the connection.
  void PurgeStream(std::chrono::steady_clock::time_point deadline);
  // Keeps endpoint `index` as the camera's, closes the others and says so.
  void Choose(std::size_t index, bool answered);
  // The same without a word: the addresses' texts follow the endpoint kept.
  void Keep(std::size_t index);
  // The bare form before the camera has answered: sends to the address whose
  // turn it is, the next one when the last message there went unanswered.
  void SendToCandidate(const std::uint8_t* bytes, std::size_t count);
  // Takes one datagram, or a stream's worth, of what endpoint `index` has
  // waiting; false once nothing is.
  bool PurgeStep(std::size_t index);
  void SendDatagram(const Endpoint& to, std::uint16_t payloadType, const std::uint8_t* bytes,
                    std::size_t count);
  void SendStream(const std::uint8_t* bytes, std::size_t count);
  std::size_t ReadDatagrams(std::uint8_t* buffer, std::size_t maximum);
  std::size_t ReadStream(std::uint8_t* buffer, std::size_t maximum);
  void Drop(std::size_t kept, protocol::DropReason reason, const SocketAddress& from);
  void NoteControl(protocol::ControlEvent event, std::span<const std::uint8_t> bytes,
                   const SocketAddress& address);

  std::shared_ptr<NameResolver> resolver_;
  std::array<Endpoint, kMaxAddresses> endpoints_{};
  std::size_t endpointCount_ = 0;
  // The addresses the name gave at "Open", in its order: a stream connects
  // again to these without asking a name server.
  std::array<SocketAddress, kMaxAddresses> addresses_{};
  std::size_t addressCount_ = 0;
  std::size_t connectedTo_ = 0;  // a stream's: the index in addresses_
  bool streamLost_ = false;      // the camera ended the stream; the next exchange connects again
  bool chosen_ = false;          // endpoints_[0] is the camera's, the only one left
  // The bare form before the camera has answered: the endpoint the next
  // message goes to, and whether a message already went there unanswered.
  std::size_t candidate_ = 0;
  bool candidateTried_ = false;
  NetworkForm form_ = NetworkForm::EncapsulatedUdp;
  std::uint32_t sequence_ = 0;
  // One datagram's header and as much payload as a read can take: a longer
  // one is cut, as a line's read would leave the rest unread.
  std::array<std::uint8_t, protocol::kIpHeaderSize + protocol::kMessageBufferSize> datagram_{};
  std::array<char, 64> senderText_{};
  std::array<char, 64> cameraText_{};
  std::array<char, 64> localText_{};
  // A stream's bytes read since the last purge, and whether its end came
  // after them: the exchange has its reply, and the next purge or write
  // connects again.
  std::size_t streamBytesSincePurge_ = 0;
  bool streamEnded_ = false;
  PortObserver* observer_ = nullptr;
};

}  // namespace pelmar::transport
