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

struct FormPrefix {
  std::string_view prefix;
  NetworkForm form;
};

// "udp-raw:" before "udp:", which would otherwise take it.
constexpr FormPrefix kPrefixes[] = {
    {"udp-raw:", NetworkForm::RawUdp},
    {"udp:", NetworkForm::EncapsulatedUdp},
    {"tcp:", NetworkForm::RawTcp},
};

// `text` and `lower`, which is in lower case, are the same but for case.
bool EqualsNoCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(lower.begin(), lower.end(), text.begin(), [](char l, char typed) {
           return std::tolower(static_cast<unsigned char>(typed)) == l;
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Names under ".invalid" never exist; resolvers should say so at once rather
// than ask a name server (RFC 6761), and this one does, offline or not.
bool IsReservedInvalidName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return EndsWithNoCase(host, ".invalid") || EqualsNoCase(host, "invalid");
}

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

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoList Resolve(const NetworkAddress& address, std::uint16_t port, int socketType) {
  if (address.host.empty() || IsReservedInvalidName(address.host)) {
    ThrowResolverException(EAI_NONAME);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  hints.ai_flags = AI_NUMERICSERV;
  char service[8];
  std::snprintf(service, sizeof service, "%u", unsigned{port});
  addrinfo* list = nullptr;
  const int result = ::getaddrinfo(address.host.c_str(), service, &hints, &list);
  if (result == EAI_SYSTEM) ThrowSerialException();
  if (result != 0) ThrowResolverException(result);
  return AddrInfoList(list);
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

}  // namespace

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text) {
  const FormPrefix* match = nullptr;
  for (const FormPrefix& p : kPrefixes) {
    if (StartsWithNoCase(text, p.prefix)) {
      match = &p;
      break;
    }
  }
  if (!match) return std::nullopt;
  NetworkAddress address;
  address.form = match->form;
  std::string_view rest = text.substr(match->prefix.size());
  std::string_view host;
  std::string_view afterHost;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // An unclosed bracket, or anything but ":PORT" behind it, names no host.
    if (close == std::string_view::npos) return address;
    host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
    if (!afterHost.empty() && !afterHost.starts_with(':')) return address;
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    afterHost = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon);
  }
  address.host = std::string(host);
  if (!afterHost.empty()) address.service = std::string(afterHost.substr(1));
  return address;
}

std::uint16_t DefaultPort(NetworkForm form) {
  return form == NetworkForm::RawTcp ? 5678 : 52381;
}

NetworkPort::~NetworkPort() {
  Close();
}

void NetworkPort::Close() noexcept {
  socket_.reset();
  sequence_ = 0;
}

void NetworkPort::Open(const NetworkAddress& address) {
  Close();
  form_ = address.form;
  std::uint16_t port = DefaultPort(address.form);
  if (address.service) {
    const std::optional<std::uint16_t> typed = PortNumber(*address.service);
    if (!typed) ThrowResolverException(EAI_SERVICE);
    port = *typed;
  }
  if (address.form == NetworkForm::RawTcp) {
    Connect(address, port);
  } else {
    OpenDatagrams(address, port);
  }
}

void NetworkPort::OpenDatagrams(const NetworkAddress& address, std::uint16_t port) {
  const AddrInfoList list = Resolve(address, port, SOCK_DGRAM);
  const addrinfo& first = *list;
  // Not connected: a connected socket would have the kernel drop a stranger's
  // datagram unseen, where the traffic view should show it.
  model::FileDescriptor s(
      ::socket(first.ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, first.ai_protocol));
  if (!s) ThrowSerialException();
  peer_ = {};
  std::memcpy(&peer_, first.ai_addr, std::min<std::size_t>(first.ai_addrlen, sizeof peer_));
  socket_ = std::move(s);
  if (form_ == NetworkForm::EncapsulatedUdp) {
    // The camera counts anew from here; the reset itself carries 0, which the
    // camera ignores, and each later message one more.
    sequence_ = 0;
    const std::uint8_t reset = kSequenceReset;
    SendDatagram(kControlCommandType, &reset, 1);
  }
}

void NetworkPort::Connect(const NetworkAddress& address, std::uint16_t port) {
  const AddrInfoList list = Resolve(address, port, SOCK_STREAM);
  const Clock::time_point deadline = Clock::now() + kConnectTimeout;
  int error = ETIMEDOUT;
  // Each address the name has in turn, within the one bound.
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    model::FileDescriptor s(
        ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!s) {
      error = errno;
      continue;
    }
    if (::connect(s.get(), a->ai_addr, a->ai_addrlen) != 0) {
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
    std::memcpy(&peer_, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof peer_));
    socket_ = std::move(s);
    return;
  }
  ThrowSerialException(static_cast<std::uint32_t>(error));
}

void NetworkPort::SendDatagram(std::uint16_t payloadType, const std::uint8_t* bytes,
                               std::size_t count) {
  const IpHeaderBytes header =
      EncodeIpHeader({payloadType, static_cast<std::uint16_t>(count), sequence_});
  iovec parts[2] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                    {const_cast<std::uint8_t*>(bytes), count}};
  const bool encapsulated = form_ == NetworkForm::EncapsulatedUdp;
  msghdr message{};
  message.msg_name = &peer_;
  message.msg_namelen = peer_.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  message.msg_iov = encapsulated ? parts : parts + 1;
  message.msg_iovlen = encapsulated ? 2 : 1;
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  for (;;) {
    if (::sendmsg(socket_.get(), &message, MSG_NOSIGNAL) >= 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowSerialException();
    if (WaitFor(socket_.get(), POLLOUT, MillisecondsUntil(deadline)) == 0)
      ThrowSerialException(ETIMEDOUT);
  }
}

void NetworkPort::SendStream(const std::uint8_t* bytes, std::size_t count) {
  const Clock::time_point deadline = Clock::now() + kSendTimeout;
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::send(socket_.get(), bytes + sent, count - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowSerialException();
    if (WaitFor(socket_.get(), POLLOUT, MillisecondsUntil(deadline)) == 0)
      ThrowSerialException(ETIMEDOUT);
  }
}

std::size_t NetworkPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) ThrowSerialException(EBADF);
  switch (form_) {
    case NetworkForm::EncapsulatedUdp:
      ++sequence_;
      SendDatagram(PayloadTypeFor({bytes, count}), bytes, count);
      break;
    case NetworkForm::RawUdp:
      SendDatagram(0, bytes, count);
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
  for (int i = 0; i < kMaxDatagramsPerCall; ++i) {
    const ssize_t n =
        ::recv(socket_.get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0 || (n == 0 && !stream)) continue;
    // The camera has closed the connection: this exchange cannot happen, as
    // with an adapter pulled from the line.
    if (n == 0) ThrowSerialException(ECONNRESET);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    ThrowSerialException();
  }
}

std::size_t NetworkPort::Read(std::uint8_t* buffer, std::size_t maximum) {
  if (!IsOpen()) ThrowSerialException(EBADF);
  return form_ == NetworkForm::RawTcp ? ReadStream(buffer, maximum)
                                      : ReadDatagrams(buffer, maximum);
}

std::size_t NetworkPort::ReadStream(std::uint8_t* buffer, std::size_t maximum) {
  std::size_t received = 0;
  while (received < maximum) {
    const ssize_t n = ::recv(socket_.get(), buffer + received, maximum - received, MSG_DONTWAIT);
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
  for (int i = 0; i < kMaxDatagramsPerCall && received < maximum; ++i) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives the datagram's whole size even where only its start fits.
    const ssize_t n =
        ::recvfrom(socket_.get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT | MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      ThrowSerialException();
    }
    const auto size = static_cast<std::size_t>(n);
    const std::size_t kept = std::min(size, datagram_.size());
    if (!SameAddress(from, peer_)) {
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
    const std::size_t take = std::min(kept - offset, maximum - received);
    std::copy_n(datagram_.data() + offset, take, buffer + received);
    received += take;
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

}  // namespace pelmar::link
