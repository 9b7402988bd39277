#include "transport/posix/network_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "transport/posix/poll_wait.h"
#include "transport/serial_exception.h"

namespace pelmar::link {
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

sockaddr_storage ToSockaddr(const SocketAddress& address) {
  sockaddr_storage result{};
  if (address.ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(result);
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, address.ip.data(), 16);
    v6.sin6_port = htons(address.port);
    v6.sin6_scope_id = address.scopeId;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(result);
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, address.ip.data(), 4);
    v4.sin_port = htons(address.port);
  }
  return result;
}

socklen_t LengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// A socket that listens only on the local address the system would send to
// `peer` from, so that no other interface's host can reach it. It is not
// connected: a connected socket would have the kernel drop a stranger's
// datagram unseen, where the traffic view should show it.
model::FileDescriptor RoutedDatagramSocket(const sockaddr_storage& peer) {
  sockaddr_storage local{};
  {
    // Connecting a datagram socket sends nothing; it only picks the route.
    const model::FileDescriptor probe(
        ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!probe) ThrowSerialException();
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) != 0) {
      ThrowSerialException();
    }
    socklen_t length = sizeof local;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ThrowSerialException();
    }
  }
  if (local.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
  } else {
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  }
  model::FileDescriptor s(
      ::socket(peer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!s) ThrowSerialException();
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&local), LengthOf(local)) != 0) {
    ThrowSerialException();
  }
  return s;
}

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// "127.0.0.1:52381" or "[::1]:52381", written into `text` without allocating.
void FormatAddress(const sockaddr_storage& address, std::array<char, 64>& text) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
    std::snprintf(text.data(), text.size(), "%s:%u", host, port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    std::snprintf(text.data(), text.size(), "[%s]:%u", host, port);
  } else {
    std::snprintf(text.data(), text.size(), "?");
  }
}

// Takes one datagram, or a stream's worth, of what is waiting; false once
// nothing is.
bool PurgeStep(int s, std::span<std::uint8_t> scratch, bool stream) {
  for (;;) {
    const ssize_t n = ::recv(s, scratch.data(), scratch.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0 || (n == 0 && !stream)) return true;
    // The camera has closed the connection: this exchange cannot happen, as
    // with an adapter pulled from the line.
    if (n == 0) ThrowSerialException(ECONNRESET);
    if (errno == EINTR) continue;
    // An ICMP report for an address that is still being tried says nothing
    // about the camera.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return false;
    ThrowSerialException();
  }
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
  chosen_ = false;
  sequence_ = 0;
  cameraText_[0] = '\0';
  localText_[0] = '\0';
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
    if (!typed) ThrowResolverException(EAI_SERVICE);
    port = *typed;
  }
  // Refused before any lookup: the resolver would see the text only up to a
  // NUL, and ask a name server for what the operator never typed.
  if (!IsResolvableText(address.host)) ThrowResolverException(EAI_NONAME);
  const bool stream = address.form == NetworkForm::RawTcp;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const NameLookup lookup = ResolveWithin(resolver_, address.host, port, stream, left);
  addressCount_ = lookup.count;
  if (stream) {
    Connect(lookup, deadline);
  } else {
    OpenDatagrams(lookup, deadline);
  }
}

void NetworkPort::OpenDatagrams(const NameLookup& lookup, Clock::time_point deadline) {
  int error = ENETUNREACH;
  for (std::size_t i = 0; i < lookup.count; ++i) {
    Endpoint& e = endpoints_[endpointCount_];
    e.peer = ToSockaddr(lookup.addresses[i]);
    try {
      e.socket = RoutedDatagramSocket(e.peer);
    } catch (const CSerialException& unroutable) {
      // No route to this one (an IPv6 address on a host without IPv6): the
      // others may still reach the camera.
      error = static_cast<int>(unroutable.errorCode);
      continue;
    }
    ++endpointCount_;
  }
  if (endpointCount_ == 0) ThrowSerialException(static_cast<std::uint32_t>(error));
  if (form_ == NetworkForm::EncapsulatedUdp) {
    // The camera counts anew from here; the reset itself carries 0, which the
    // camera ignores, and each later message one more. Each address gets it:
    // the one that answers is the camera's.
    sequence_ = 0;
    const std::uint8_t reset = kSequenceReset;
    const IpHeaderBytes header = EncodeIpHeader({kControlCommandType, 1, sequence_});
    std::array<std::uint8_t, kIpHeaderSize + 1> whole{};
    std::copy(header.begin(), header.end(), whole.begin());
    whole.back() = reset;
    for (std::size_t i = 0; i < endpointCount_; ++i) {
      NoteControl(ControlEvent::ResetSent, whole, endpoints_[i].peer);
      SendDatagram(endpoints_[i], kControlCommandType, &reset, 1);
    }
    AwaitResetReply(std::min(deadline, Clock::now() + kResetReplyWait));
    if (!chosen_) Choose(0, false);
  } else if (endpointCount_ == 1) {
    Choose(0, true);
  }
  // The bare form with several addresses sends its first message to each
  // and settles on the first that answers (ReadDatagrams).
}

void NetworkPort::AwaitResetReply(Clock::time_point until) {
  std::array<pollfd, kMaxAddresses> entries{};
  while (!chosen_) {
    for (std::size_t i = 0; i < endpointCount_; ++i) {
      entries[i] = {endpoints_[i].socket.get(), POLLIN, 0};
    }
    const int ready = ::poll(entries.data(), endpointCount_, MillisecondsUntil(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) ThrowSerialException();
    if (ready == 0) return;
    for (std::size_t i = 0; i < endpointCount_ && !chosen_; ++i) {
      if (!(entries[i].revents & POLLIN)) continue;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          ::recvfrom(endpoints_[i].socket.get(), datagram_.data(), datagram_.size(),
                     MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // An unreachable address reports it here; the others may yet answer.
      if (n < 0) continue;
      if (TakeControlReply(i, static_cast<std::size_t>(n), from)) Choose(i, true);
    }
  }
}

bool NetworkPort::TakeControlReply(std::size_t index, std::size_t size,
                                   const sockaddr_storage& from) {
  const std::size_t kept = std::min(size, datagram_.size());
  if (!SameAddress(from, endpoints_[index].peer)) {
    Drop(kept, DropReason::OtherSender, from);
    return false;
  }
  const std::span<const std::uint8_t> bytes{datagram_.data(), kept};
  const ControlReply reply = JudgeControlReply(bytes, size);
  switch (reply) {
    case ControlReply::Done:
      NoteControl(ControlEvent::ResetAnswered, bytes, from);
      return true;
    case ControlReply::Refused:
      NoteControl(ControlEvent::ResetRefused, bytes, from);
      // The camera would judge every message by a count it has not reset.
      ThrowSerialException(EPROTO);
    case ControlReply::NotOne:
      break;
  }
  const DropReason reason = JudgeReplyDatagram(bytes, size, sequence_);
  Drop(kept, reason == DropReason::None ? DropReason::OtherPayloadType : reason, from);
  return false;
}

void NetworkPort::Choose(std::size_t index, bool answered) {
  if (index != 0) std::swap(endpoints_[0], endpoints_[index]);
  for (std::size_t i = 1; i < endpointCount_; ++i) endpoints_[i].socket.reset();
  endpointCount_ = 1;
  chosen_ = true;
  FormatAddress(endpoints_[0].peer, cameraText_);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(endpoints_[0].socket.get(), reinterpret_cast<sockaddr*>(&local), &length) ==
      0) {
    FormatAddress(local, localText_);
  }
  if (observer_) {
    observer_->NoteControl({ControlEvent::CameraChosen,
                            {},
                            cameraAddress(),
                            static_cast<std::uint8_t>(addressCount_),
                            answered});
  }
}

void NetworkPort::Connect(const NameLookup& lookup, Clock::time_point deadline) {
  int error = ETIMEDOUT;
  // Each address the name has in turn, within the one bound.
  for (std::size_t i = 0; i < lookup.count; ++i) {
    const sockaddr_storage peer = ToSockaddr(lookup.addresses[i]);
    model::FileDescriptor s(
        ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!s) {
      error = errno;
      continue;
    }
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&peer), LengthOf(peer)) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) {
        error = errno;
        continue;
      }
      if (WaitFor(s.get(), POLLOUT, MillisecondsUntil(deadline)) == 0) {
        error = ETIMEDOUT;
        break;
      }
      int result = 0;
      socklen_t length = sizeof result;
      if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
        ThrowSerialException();
      }
      if (result != 0) {
        error = result;
        continue;
      }
    }
    // Each message goes out at once: held back for coalescing, a command
    // could still be waiting when its 100 ms are over.
    const int on = 1;
    if (::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      ThrowSerialException();
    }
    endpoints_[0].peer = peer;
    endpoints_[0].socket = std::move(s);
    endpointCount_ = 1;
    Choose(0, true);
    return;
  }
  ThrowSerialException(static_cast<std::uint32_t>(error));
}

void NetworkPort::SendDatagram(const Endpoint& to, std::uint16_t payloadType,
                               const std::uint8_t* bytes, std::size_t count) {
  const IpHeaderBytes header =
      EncodeIpHeader({payloadType, static_cast<std::uint16_t>(count), sequence_});
  iovec parts[2] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                    {const_cast<std::uint8_t*>(bytes), count}};
  const bool encapsulated = form_ == NetworkForm::EncapsulatedUdp;
  msghdr message{};
  message.msg_name = const_cast<sockaddr_storage*>(&to.peer);
  message.msg_namelen = LengthOf(to.peer);
  message.msg_iov = encapsulated ? parts : parts + 1;
  message.msg_iovlen = encapsulated ? 2 : 1;
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  for (;;) {
    if (::sendmsg(to.socket.get(), &message, MSG_NOSIGNAL) >= 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowSerialException();
    if (WaitFor(to.socket.get(), POLLOUT, MillisecondsUntil(deadline)) == 0)
      ThrowSerialException(ETIMEDOUT);
  }
}

void NetworkPort::SendStream(const std::uint8_t* bytes, std::size_t count) {
  const int s = endpoints_[0].socket.get();
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::send(s, bytes + sent, count - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowSerialException();
    if (WaitFor(s, POLLOUT, MillisecondsUntil(deadline)) == 0) ThrowSerialException(ETIMEDOUT);
  }
}

std::size_t NetworkPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) ThrowSerialException(EBADF);
  switch (form_) {
    case NetworkForm::EncapsulatedUdp:
      ++sequence_;
      SendDatagram(endpoints_[0], PayloadTypeFor({bytes, count}), bytes, count);
      break;
    case NetworkForm::RawUdp:
      // Until one address has answered, each gets the message.
      for (std::size_t i = 0; i < endpointCount_; ++i) {
        SendDatagram(endpoints_[i], 0, bytes, count);
      }
      break;
    case NetworkForm::RawTcp:
      SendStream(bytes, count);
      break;
  }
  return count;
}

void NetworkPort::PurgeInput() {
  if (!IsOpen()) ThrowSerialException(EBADF);
  const bool stream = form_ == NetworkForm::RawTcp;
  const Clock::time_point deadline = Clock::now() + kPurgeTimeLimit;
  for (std::size_t i = 0; i < endpointCount_; ++i) {
    const int s = endpoints_[i].socket.get();
    while (PurgeStep(s, datagram_, stream) && Clock::now() < deadline) {
    }
  }
}

std::size_t NetworkPort::Read(std::uint8_t* buffer, std::size_t maximum) {
  if (!IsOpen()) ThrowSerialException(EBADF);
  return form_ == NetworkForm::RawTcp ? ReadStream(buffer, maximum)
                                      : ReadDatagrams(buffer, maximum);
}

std::size_t NetworkPort::ReadStream(std::uint8_t* buffer, std::size_t maximum) {
  const int s = endpoints_[0].socket.get();
  std::size_t received = 0;
  while (received < maximum) {
    const ssize_t n = ::recv(s, buffer + received, maximum - received, MSG_DONTWAIT);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // What came before the end is this exchange's; the end itself is told
      // by the next exchange's purge.
      if (received == 0) ThrowSerialException(ECONNRESET);
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    ThrowSerialException();
  }
  return received;
}

std::size_t NetworkPort::ReadDatagrams(std::uint8_t* buffer, std::size_t maximum) {
  const bool encapsulated = form_ == NetworkForm::EncapsulatedUdp;
  std::size_t received = 0;
  int looked = 0;
  for (std::size_t e = 0; e < endpointCount_ && looked < kMaxDatagramsPerCall; ++e) {
    while (looked < kMaxDatagramsPerCall && received < maximum) {
      ++looked;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC gives the datagram's whole size even where only its start fits.
      const ssize_t n =
          ::recvfrom(endpoints_[e].socket.get(), datagram_.data(), datagram_.size(),
                     MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // An address nobody listens on, while the camera's is still sought.
        if (!chosen_ && errno == ECONNREFUSED) break;
        ThrowSerialException();
      }
      const auto size = static_cast<std::size_t>(n);
      const std::size_t kept = std::min(size, datagram_.size());
      if (!SameAddress(from, endpoints_[e].peer)) {
        Drop(kept, DropReason::OtherSender, from);
        continue;
      }
      std::size_t offset = 0;
      if (encapsulated) {
        const DropReason reason = JudgeReplyDatagram({datagram_.data(), kept}, size, sequence_);
        if (reason != DropReason::None) {
          Drop(kept, reason, from);
          continue;
        }
        offset = kIpHeaderSize;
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

void NetworkPort::Drop(std::size_t kept, DropReason reason, const sockaddr_storage& from) {
  if (!observer_) return;
  FormatAddress(from, senderText_);
  observer_->NoteDropped({{datagram_.data(), std::min(kept, kMessageBufferSize)},
                          reason,
                          std::string_view(senderText_.data()),
                          sequence_});
}

void NetworkPort::NoteControl(ControlEvent event, std::span<const std::uint8_t> bytes,
                              const sockaddr_storage& address) {
  if (!observer_) return;
  FormatAddress(address, senderText_);
  observer_->NoteControl({event, bytes.first(std::min(bytes.size(), kMessageBufferSize)),
                          std::string_view(senderText_.data())});
}

}  // namespace pelmar::link
