// Network input: the port box's address text, the envelope checks, the trace
// of what a port records, and a real loopback port fed datagrams from the
// camera's address and from a stranger's. Nothing is looked up by name and
// nothing leaves the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/exchange_log.h"
#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "protocol/visca_over_ip.h"
#include "system/posix/file_descriptor.h"
#include "transport/network/network_port.h"

namespace {

using namespace pelmar::link;
using namespace pelmar::protocol;
using namespace pelmar::transport;

// Every name is the loopback: a fuzzed text never reaches a name server.
class LoopbackResolver : public NameResolver {
 public:
  NameLookup Resolve(const std::string&, std::uint16_t port, bool) override {
    NameLookup lookup;
    lookup.addresses[0].ip = {127, 0, 0, 1};
    lookup.addresses[0].port = port;
    lookup.count = 1;
    return lookup;
  }
};

// Formats each record a port hands on, as the trace would.
class TracingObserver : public PortObserver {
 public:
  void NoteDropped(const DroppedInput& dropped) override {
    ExchangeRecord record;
    record.direction = Direction::Received;
    record.outcome = RecordOutcome::Dropped;
    record.dropReason = dropped.reason;
    record.expectedSequence = dropped.expectedSequence;
    CopyCut(dropped.sender, record.sender);
    record.SetBytes(dropped.bytes);
    if (FormatTraceLine(record).find('\n') != std::string::npos) __builtin_trap();
  }
};

pelmar::system::FileDescriptor LoopbackSocket() {
  pelmar::system::FileDescriptor s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) __builtin_trap();
  return s;
}

std::uint16_t PortOf(int s) {
  sockaddr_in self{};
  socklen_t length = sizeof self;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length);
  return ntohs(self.sin_port);
}

// A camera and a stranger on the loopback, and a port of each datagram form
// talking to the camera; made once, as opening waits for a reset reply.
struct Loopback {
  Loopback() {
    const auto resolver = std::make_shared<LoopbackResolver>();
    const std::string port = std::to_string(PortOf(camera.get()));
    for (int i = 0; i < 2; ++i) {
      ports[i] = std::make_unique<NetworkPort>(resolver);
      ports[i]->SetObserver(&observer);
      ports[i]->Open(
          {i == 0 ? NetworkForm::EncapsulatedUdp : NetworkForm::RawUdp, "camera.invalid", port});
      const std::string_view local = ports[i]->localAddress();
      unsigned number = 0;
      const std::string_view digits = local.substr(local.rfind(':') + 1);
      std::from_chars(digits.data(), digits.data() + digits.size(), number);
      targets[i].sin_family = AF_INET;
      targets[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      targets[i].sin_port = htons(static_cast<std::uint16_t>(number));
    }
  }
  pelmar::system::FileDescriptor camera = LoopbackSocket();
  pelmar::system::FileDescriptor stranger = LoopbackSocket();
  TracingObserver observer;
  std::unique_ptr<NetworkPort> ports[2];
  sockaddr_in targets[2]{};
};

void CheckRecordTrace(std::span<const std::uint8_t> data) {
  ExchangeRecord record;
  record.direction = (data[0] & 1) ? Direction::Received : Direction::Sent;
  record.kind = static_cast<MessageKind>(data[0] % (static_cast<int>(kLastMessageKind) + 1));
  // Every outcome, Sent to Noted, and every control event, ResetSent to
  // OperatorNote.
  record.outcome =
      static_cast<RecordOutcome>((data[0] >> 2) % (static_cast<int>(RecordOutcome::Noted) + 1));
  record.controlEvent =
      static_cast<ControlEvent>(data[3] % (static_cast<int>(ControlEvent::OperatorNote) + 1));
  record.dropReason = static_cast<DropReason>(data[1] % 6);
  record.cameraAddress = data[1];
  record.value = static_cast<std::uint16_t>(data[2]);
  record.slot = static_cast<std::int8_t>(data[2] % 30);
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  CopyCut(text, record.sender);
  record.port = std::make_shared<const std::string>(text);
  record.SetBytes(data.subspan(3));
  if (FormatTraceLine(record).find('\n') != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<NetworkAddress> address = ParseNetworkAddress(text)) {
    if (address->host.size() >= text.size()) __builtin_trap();
  }
  const std::uint32_t sequence = data[0];
  const DropReason reason = JudgeReplyDatagram(input, size, sequence);
  if (reason == DropReason::None && DecodeIpHeader(input)->payloadLength != size - kIpHeaderSize) {
    __builtin_trap();
  }
  JudgeControlReply(input, size);
  CheckRecordTrace(input);

  // The rest as datagrams: a length byte, then whether the camera or the
  // stranger sends it and to which port, then the bytes.
  static Loopback loopback;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
    const std::uint8_t how = data[at + 1];
    const int from = (how & 1) ? loopback.stranger.get() : loopback.camera.get();
    const sockaddr_in& to = loopback.targets[(how >> 1) & 1];
    ::sendto(from, data + at + 2, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    at += 2 + length;
  }
  for (const std::unique_ptr<NetworkPort>& port : loopback.ports) {
    std::uint8_t buffer[128];
    while (port->Read(buffer, sizeof buffer) != 0) {
    }
    port->PurgeInput();
  }
  return 0;
}
