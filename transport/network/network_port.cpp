#include "transport/network/network_port.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "protocol/camera_version.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

using Clock = std::chrono::steady_clock;

// The port from the box: decimal digits only, 1 to 65535.
std::optional<std::uint16_t> PortNumber(std::string_view service) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(service.data(), service.data() + service.size(), value);
  if (error != std::errc() || end != service.data() + service.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Milliseconds left until `deadline` for a wait, rounded up; 0 once passed.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(left);
}

// The same address and port; a link-local scope does not tell two apart.
bool SameAddress(const SocketAddress& a, const SocketAddress& b) {
  const std::size_t length = a.ipv6 ? 16 : 4;
  return a.ipv6 == b.ipv6 && a.port == b.port &&
         std::equal(a.ip.begin(), a.ip.begin() + static_cast<std::ptrdiff_t>(length), b.ip.begin());
}

}  // namespace

NetworkPort::NetworkPort(std::shared_ptr<NameResolver> resolver) : resolver_(std::move(resolver)) {}

NetworkPort::~NetworkPort() {
  Close();
}

void NetworkPort::Close() noexcept {
  for (Endpoint& e : endpoints_) e.socket.reset();
  endpointCount_ = 0;
  addressCount_ = 0;
  connectedTo_ = 0;
  streamLost_ = false;
  chosen_ = false;
  candidate_ = 0;
  candidateTried_ = false;
  sequence_ = 0;
  cameraText_[0] = '\0';
  localText_[0] = '\0';
  streamBytesSincePurge_ = 0;
  streamEnded_ = false;
}

std::string_view NetworkPort::cameraAddress() const {
  return chosen_ ? std::string_view(cameraText_.data()) : std::string_view{};
}

std::string_view NetworkPort::localAddress() const {
  return localText_.data();
}

void NetworkPort::Open(const NetworkAddress& address) {
  Close();
  try {
    OpenWithin(address, Clock::now() + kConnectTimeout);
  } catch (...) {
    // Half an "Open" is no open port: the next press must say so.
    Close();
    throw;
  }
}

void NetworkPort::OpenWithin(const NetworkAddress& address, Clock::time_point deadline) {
  form_ = address.form;
  std::uint16_t port = DefaultPort(address.form);
  if (address.service) {
    const std::optional<std::uint16_t> typed = PortNumber(*address.service);
    if (!typed) ThrowNetworkFault(NetworkFault::BadService);
    port = *typed;
  }
  // Refused before any lookup: the resolver would see the text only up to a
  // NUL, and ask a name server for what the operator never typed.
  if (!IsResolvableText(address.host)) ThrowNetworkFault(NetworkFault::NoSuchName);
  const bool stream = address.form == NetworkForm::RawTcp;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const NameLookup lookup = ResolveWithin(resolver_, address.host, port, stream, left);
  addressCount_ = std::min(lookup.count, addresses_.size());
  std::copy_n(lookup.addresses.begin(), addressCount_, addresses_.begin());
  if (stream) {
    Connect(0, deadline);
    Choose(0, true);
  } else {
    OpenDatagrams(lookup, deadline);
  }
}

void NetworkPort::OpenDatagrams(const NameLookup& lookup, Clock::time_point deadline) {
  std::uint32_t error = 0;
  for (std::size_t i = 0; i < lookup.count; ++i) {
    Endpoint& e = endpoints_[endpointCount_];
    e.peer = lookup.addresses[i];
    try {
      e.socket = RoutedDatagramSocket(e.peer);
    } catch (const CSerialException& unroutable) {
      // No route to this one (an IPv6 address on a host without IPv6): the
      // others may still reach the camera.
      error = unroutable.errorCode;
      continue;
    }
    ++endpointCount_;
  }
  if (endpointCount_ == 0) {
    if (error == 0) ThrowNetworkFault(NetworkFault::Unreachable);
    ThrowSerialException(error);
  }
  if (form_ == NetworkForm::EncapsulatedUdp) {
    // The camera counts anew from here; the reset itself carries 0, which the
    // camera ignores, and each later message one more. Each address gets it:
    // the one that answers is the camera's.
    sequence_ = 0;
    const std::uint8_t reset = protocol::kSequenceReset;
    const protocol::IpHeaderBytes header =
        protocol::EncodeIpHeader({protocol::kControlCommandType, 1, sequence_});
    std::array<std::uint8_t, protocol::kIpHeaderSize + 1> whole{};
    std::copy(header.begin(), header.end(), whole.begin());
    whole.back() = reset;
    for (std::size_t i = 0; i < endpointCount_; ++i) {
      NoteControl(protocol::ControlEvent::ResetSent, whole, endpoints_[i].peer);
      SendDatagram(endpoints_[i], protocol::kControlCommandType, &reset, 1);
    }
    AwaitFirstReply(endpointCount_, std::min(deadline, Clock::now() + kResetReplyWait));
    if (!chosen_) Choose(0, false);
  } else if (endpointCount_ == 1) {
    Choose(0, true);
  } else {
    FindBareCamera(deadline);
  }
}

void NetworkPort::FindBareCamera(Clock::time_point deadline) {
  // The bare form has no reset to send; the version inquiry is answered by
  // every camera and changes nothing in one. It goes to one address at a
  // time, never to two at once, so that a camera on two of them is asked
  // once, and the first to answer is the camera's: the operator's first
  // message goes there, and only there.
  protocol::MessageBuffer inquiry{};
  const std::size_t length = protocol::BuildVersionInquiry(1, inquiry);
  for (std::size_t i = 0; i < endpointCount_ && !chosen_ && Clock::now() < deadline; ++i) {
    NoteControl(protocol::ControlEvent::VersionAsked, {inquiry.data(), length}, endpoints_[i].peer);
    SendDatagram(endpoints_[i], 0, inquiry.data(), length);
    AwaitFirstReply(i + 1, std::min(deadline, Clock::now() + kVersionReplyWait));
  }
  // None answered (a camera still starting, one that answers no version
  // inquiry): each message goes to one of them (SendToCandidate) and the
  // first to answer is kept (PurgeStep, ReadDatagrams). A camera that listens
  // on two must never get a message twice.
}

void NetworkPort::AwaitFirstReply(std::size_t asked, Clock::time_point until) {
  const bool bare = form_ == NetworkForm::RawUdp;
  std::array<const Socket*, kMaxAddresses> sockets{};
  std::array<bool, kMaxAddresses> ready{};
  while (!chosen_) {
    for (std::size_t i = 0; i < asked; ++i) sockets[i] = &endpoints_[i].socket;
    if (!WaitReadable({sockets.data(), asked}, {ready.data(), asked}, MillisecondsUntil(until))) {
      return;
    }
    for (std::size_t i = 0; i < asked && !chosen_; ++i) {
      if (!ready[i]) continue;
      const Received r = ReceiveNow(endpoints_[i].socket, datagram_, SocketKind::Datagram);
      // Nobody listens at the address the bare form asked last: the next
      // one is asked now, not at the end of the wait.
      if (bare && r.status == Received::Status::Refused && i + 1 == asked) return;
      // An unreachable address reports it here; the others may yet answer.
      if (r.status != Received::Status::Data) continue;
      const bool answered =
          bare ? TakeVersionReply(i, r.size, r.from) : TakeControlReply(i, r.size, r.from);
      if (answered) Choose(i, true);
    }
  }
}

bool NetworkPort::TakeVersionReply(std::size_t index, std::size_t size, const SocketAddress& from) {
  const std::size_t kept = std::min(size, datagram_.size());
  if (!SameAddress(from, endpoints_[index].peer)) {
    Drop(kept, protocol::DropReason::OtherSender, from);
    return false;
  }
  // Whatever the camera answers (its version, or an error at an address
  // that has no camera 1) says that it is there.
  NoteControl(protocol::ControlEvent::VersionAnswered, {datagram_.data(), kept}, from);
  return true;
}

bool NetworkPort::TakeControlReply(std::size_t index, std::size_t size, const SocketAddress& from) {
  const std::size_t kept = std::min(size, datagram_.size());
  if (!SameAddress(from, endpoints_[index].peer)) {
    Drop(kept, protocol::DropReason::OtherSender, from);
    return false;
  }
  const std::span<const std::uint8_t> bytes{datagram_.data(), kept};
  const protocol::ControlReply reply = protocol::JudgeControlReply(bytes, size);
  switch (reply) {
    case protocol::ControlReply::Done:
      NoteControl(protocol::ControlEvent::ResetAnswered, bytes, from);
      return true;
    case protocol::ControlReply::Refused:
      NoteControl(protocol::ControlEvent::ResetRefused, bytes, from);
      // The camera would judge every message by a count it has not reset.
      ThrowNetworkFault(NetworkFault::ProtocolError);
    case protocol::ControlReply::NotOne:
      break;
  }
  const protocol::DropReason reason = protocol::JudgeReplyDatagram(bytes, size, sequence_);
  Drop(kept, reason == protocol::DropReason::None ? protocol::DropReason::OtherPayloadType : reason,
       from);
  return false;
}

void NetworkPort::Keep(std::size_t index) {
  if (index != 0) std::swap(endpoints_[0], endpoints_[index]);
  for (std::size_t i = 1; i < endpointCount_; ++i) endpoints_[i].socket.reset();
  endpointCount_ = 1;
  chosen_ = true;
  FormatAddress(endpoints_[0].peer, cameraText_);
  if (const std::optional<SocketAddress> local = LocalAddressOf(endpoints_[0].socket)) {
    FormatAddress(*local, localText_);
  }
}

void NetworkPort::Choose(std::size_t index, bool answered) {
  Keep(index);
  if (observer_) {
    observer_->NoteControl({protocol::ControlEvent::CameraChosen,
                            {},
                            cameraAddress(),
                            static_cast<std::uint8_t>(addressCount_),
                            answered});
  }
}

void NetworkPort::Connect(std::size_t first, Clock::time_point deadline) {
  std::uint32_t error = 0;
  bool timedOut = false;
  // Each address the name has in turn, within the one bound.
  for (std::size_t n = 0; n < addressCount_ && !timedOut; ++n) {
    const std::size_t i = n == 0 ? first : (n - 1 < first ? n - 1 : n);
    ConnectAttempt attempt = ConnectStream(addresses_[i], MillisecondsUntil(deadline));
    timedOut = attempt.timedOut;
    if (!attempt.socket) {
      error = attempt.error;
      continue;
    }
    endpoints_[0].peer = addresses_[i];
    endpoints_[0].socket = std::move(attempt.socket);
    endpointCount_ = 1;
    connectedTo_ = i;
    return;
  }
  if (timedOut || error == 0) ThrowNetworkFault(NetworkFault::TimedOut);
  ThrowSerialException(error);
}

void NetworkPort::Reconnect() {
  // The port stays open while the camera cannot be reached: each exchange
  // tries again, and says why it could not.
  Connect(connectedTo_, Clock::now() + kConnectTimeout);
  streamLost_ = false;
  streamEnded_ = false;
  streamBytesSincePurge_ = 0;
  Keep(0);
  NoteControl(protocol::ControlEvent::Reconnected, {}, endpoints_[0].peer);
}

void NetworkPort::ReconnectIfEnded() {
  // The end came after the bytes of the exchange before, or while nothing
  // was asked: nothing of this action has gone, so nothing of it failed.
  if (streamEnded_) {
    endpoints_[0].socket.reset();
    streamEnded_ = false;
    streamLost_ = true;
  }
  if (streamLost_) Reconnect();
}

template <typename Call>
auto NetworkPort::OnStream(Call&& call) {
  try {
    return call();
  } catch (const CSerialException&) {
    // Whatever failed on a stream (its end, a reset, a broken pipe) has
    // ended the connection: no later byte of it belongs to an exchange, and
    // the next purge or write connects again.
    endpoints_[0].socket.reset();
    streamEnded_ = false;
    streamLost_ = true;
    throw;
  }
}

void NetworkPort::SendDatagram(const Endpoint& to, std::uint16_t payloadType,
                               const std::uint8_t* bytes, std::size_t count) {
  const protocol::IpHeaderBytes header =
      protocol::EncodeIpHeader({payloadType, static_cast<std::uint16_t>(count), sequence_});
  const bool encapsulated = form_ == NetworkForm::EncapsulatedUdp;
  const std::span<const std::uint8_t> head =
      encapsulated ? std::span<const std::uint8_t>(header) : std::span<const std::uint8_t>{};
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  while (!SendDatagramTo(to.socket, to.peer, head, {bytes, count})) {
    if (!WaitWritable(to.socket, MillisecondsUntil(deadline))) {
      ThrowNetworkFault(NetworkFault::TimedOut);
    }
  }
}

void NetworkPort::SendStream(const std::uint8_t* bytes, std::size_t count) {
  const Socket& s = endpoints_[0].socket;
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  std::size_t sent = 0;
  while (sent < count) {
    const std::optional<std::size_t> n = OnStream([&] {
      return SendSome(s, {bytes + sent, count - sent});
    });
    if (n) {
      sent += *n;
      continue;
    }
    if (!WaitWritable(s, MillisecondsUntil(deadline))) ThrowNetworkFault(NetworkFault::TimedOut);
  }
}

void NetworkPort::SendToCandidate(const std::uint8_t* bytes, std::size_t count) {
  // Silent through the last exchange's whole wait, refused or not sent at
  // all: the next address has its turn, round and round until one answers.
  if (candidateTried_) candidate_ = (candidate_ + 1) % endpointCount_;
  candidateTried_ = true;
  SendDatagram(endpoints_[candidate_], 0, bytes, count);
}

std::size_t NetworkPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) ThrowPortNotOpen();
  switch (form_) {
    case NetworkForm::EncapsulatedUdp:
      ++sequence_;
      SendDatagram(endpoints_[0], protocol::PayloadTypeFor({bytes, count}), bytes, count);
      break;
    case NetworkForm::RawUdp:
      if (chosen_) {
        SendDatagram(endpoints_[0], 0, bytes, count);
      } else {
        SendToCandidate(bytes, count);
      }
      break;
    case NetworkForm::RawTcp:
      ReconnectIfEnded();
      SendStream(bytes, count);
      break;
  }
  return count;
}

bool NetworkPort::PurgeStep(std::size_t index) {
  const bool stream = form_ == NetworkForm::RawTcp;
  const Endpoint& e = endpoints_[index];
  const Received r =
      ReceiveNow(e.socket, datagram_, stream ? SocketKind::Stream : SocketKind::Datagram);
  switch (r.status) {
    case Received::Status::Data:
      if (!stream) {
        // A late answer to the bare form's message: that address is the
        // camera's, and the next message goes there alone.
        if (!chosen_ && SameAddress(r.from, e.peer)) Choose(index, true);
        return true;
      }
      if (r.size > 0) return true;
      // The camera has closed the connection: this exchange cannot happen, as
      // with an adapter pulled from the line.
      ThrowNetworkFault(NetworkFault::ConnectionReset);
    case Received::Status::Nothing:
    // An ICMP report for an address that is still being tried says nothing
    // about the camera.
    case Received::Status::Refused:
      return false;
    case Received::Status::Failed:
      break;
  }
  ThrowSerialException(r.error);
}

void NetworkPort::PurgeInput() {
  if (!IsOpen()) ThrowPortNotOpen();
  const Clock::time_point deadline = Clock::now() + kPurgeTimeLimit;
  if (form_ == NetworkForm::RawTcp) {
    PurgeStream(deadline);
    return;
  }
  for (std::size_t i = 0; i < endpointCount_; ++i) {
    for (;;) {
      const bool wasChosen = chosen_;
      if (!PurgeStep(i)) break;
      // Chosen by that datagram: the camera's endpoint is the only one now.
      if (chosen_ && !wasChosen) i = 0;
      if (Clock::now() >= deadline) break;
    }
  }
}

void NetworkPort::PurgeStream(Clock::time_point deadline) {
  // An end known before the action writes (met while the operator was idle,
  // by the look before the purge, or by this purge) is no failure of it: it
  // connects again and goes on. A connection ended again as soon as it is
  // made fails the action, which says so.
  for (bool again = false;; again = true) {
    ReconnectIfEnded();
    streamBytesSincePurge_ = 0;
    try {
      OnStream([&] {
        while (PurgeStep(0) && Clock::now() < deadline) {
        }
      });
      return;
    } catch (const CSerialException&) {
      if (again) throw;
    }
  }
}

std::size_t NetworkPort::Read(std::uint8_t* buffer, std::size_t maximum) {
  if (!IsOpen()) ThrowPortNotOpen();
  if (form_ != NetworkForm::RawTcp) return ReadDatagrams(buffer, maximum);
  // Ended, the stream is only connected again by the next purge or write.
  if (streamLost_) ThrowNetworkFault(NetworkFault::ConnectionReset);
  return OnStream([&] { return ReadStream(buffer, maximum); });
}

std::size_t NetworkPort::ReadStream(std::uint8_t* buffer, std::size_t maximum) {
  const Socket& s = endpoints_[0].socket;
  std::size_t received = 0;
  while (received < maximum) {
    const Received r = ReceiveNow(s, {buffer + received, maximum - received}, SocketKind::Stream);
    if (r.status == Received::Status::Nothing) break;
    if (r.status != Received::Status::Data) ThrowSerialException(r.error);
    if (r.size == 0) {
      // What came before the end is this exchange's; the next purge or
      // write finds the end and connects again.
      if (received == 0 && streamBytesSincePurge_ == 0) {
        ThrowNetworkFault(NetworkFault::ConnectionReset);
      }
      streamEnded_ = true;
      break;
    }
    received += r.size;
    streamBytesSincePurge_ += r.size;
  }
  return received;
}

bool NetworkPort::WaitForInput(Clock::time_point deadline) {
  if (!IsOpen()) ThrowPortNotOpen();
  // A stream that ended after this exchange's bytes has nothing more to give;
  // one that ended before them has its end to tell.
  if (streamEnded_) return false;
  if (streamLost_) return true;
  std::array<const Socket*, kMaxAddresses> sockets{};
  std::array<bool, kMaxAddresses> ready{};
  for (std::size_t i = 0; i < endpointCount_; ++i) sockets[i] = &endpoints_[i].socket;
  const std::span<const Socket* const> waited(sockets.data(), endpointCount_);
  const std::span<bool> marks(ready.data(), endpointCount_);
  for (;;) {
    // Whole milliseconds rounded down, so that no wait passes the deadline.
    const auto left =
        std::chrono::floor<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
      return WaitReadable(waited, marks, 0);
    }
    if (WaitReadable(waited, marks, static_cast<int>(left))) return true;
  }
}

std::size_t NetworkPort::ReadDatagrams(std::uint8_t* buffer, std::size_t maximum) {
  const bool encapsulated = form_ == NetworkForm::EncapsulatedUdp;
  std::size_t received = 0;
  int looked = 0;
  for (std::size_t e = 0; e < endpointCount_ && looked < kMaxDatagramsPerCall; ++e) {
    while (looked < kMaxDatagramsPerCall && received < maximum) {
      ++looked;
      const Received r = ReceiveNow(endpoints_[e].socket, datagram_, SocketKind::Datagram);
      if (r.status == Received::Status::Nothing) break;
      // An address nobody listens on, while the camera's is still sought.
      if (r.status == Received::Status::Refused && !chosen_) break;
      if (r.status != Received::Status::Data) ThrowSerialException(r.error);
      const std::size_t kept = std::min(r.size, datagram_.size());
      if (!SameAddress(r.from, endpoints_[e].peer)) {
        Drop(kept, protocol::DropReason::OtherSender, r.from);
        continue;
      }
      std::size_t offset = 0;
      if (encapsulated) {
        const protocol::DropReason reason =
            protocol::JudgeReplyDatagram({datagram_.data(), kept}, r.size, sequence_);
        if (reason != protocol::DropReason::None) {
          Drop(kept, reason, r.from);
          continue;
        }
        offset = protocol::kIpHeaderSize;
      }
      if (!chosen_) {
        // The first address to answer is the camera's; the rest are let go.
        Choose(e, true);
        e = 0;
      }
      const std::size_t take = std::min(kept - offset, maximum - received);
      std::copy_n(datagram_.data() + offset, take, buffer + received);
      received += take;
    }
  }
  return received;
}

void NetworkPort::Drop(std::size_t kept, protocol::DropReason reason, const SocketAddress& from) {
  if (!observer_) return;
  FormatAddress(from, senderText_);
  observer_->NoteDropped({{datagram_.data(), std::min(kept, protocol::kMessageBufferSize)},
                          reason,
                          std::string_view(senderText_.data()),
                          sequence_});
}

void NetworkPort::NoteControl(protocol::ControlEvent event, std::span<const std::uint8_t> bytes,
                              const SocketAddress& address) {
  if (!observer_) return;
  FormatAddress(address, senderText_);
  observer_->NoteControl({event, bytes.first(std::min(bytes.size(), protocol::kMessageBufferSize)),
                          std::string_view(senderText_.data())});
}

}  // namespace pelmar::transport
