/*
 * Serves a simulated camera over UDP on the loopback address, from a thread that lasts as long as
 * the object. Each datagram is classified, VISCA messages go to logic_, and the replies return to
 * the sender under the sequence number of the request. The constructor seeds logic_ and binds the
 * socket before the thread starts; the destructor sets stopping_, closes the socket and joins.
 */
#include "sim/win32/demo_camera_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "sim/camera_envelope.h"

namespace pelmar::sim {
namespace {

SOCKET AsSocket(std::uintptr_t s) {
  return static_cast<SOCKET>(s);
}

// Winsock is started once per user of it and stopped as often.
struct WinsockUse {
  WinsockUse() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~WinsockUse() { WSACleanup(); }
};

void SendDatagram(SOCKET s, const sockaddr_in& to, std::uint16_t payloadType,
                  std::uint32_t sequence, const std::uint8_t* bytes, std::size_t count) {
  std::array<std::uint8_t, protocol::kIpHeaderSize + protocol::kMessageBufferSize> datagram{};
  // Cut before the header is encoded, so that the length in the header matches the bytes sent.
  if (count > protocol::kMessageBufferSize) count = protocol::kMessageBufferSize;
  const protocol::IpHeaderBytes header =
      protocol::EncodeIpHeader({payloadType, static_cast<std::uint16_t>(count), sequence});
  std::copy(header.begin(), header.end(), datagram.begin());
  std::copy_n(bytes, count, datagram.begin() + protocol::kIpHeaderSize);
  sendto(s, reinterpret_cast<const char*>(datagram.data()),
         static_cast<int>(protocol::kIpHeaderSize + count), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

DemoCameraServer::DemoCameraServer(const std::function<void(CameraLogic&)>& seed, int address)
    : logic_(address) {
  // Runs before the thread exists, so the seed needs no lock.
  seed(logic_);
  // Static, so the first server starts Winsock and it stays up until the program ends.
  static WinsockUse winsock;
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw std::runtime_error("the demo camera has no socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = 0;  // any free port: a real camera's 52381 stays untouched
  int length = sizeof local;
  // getsockname replaces the zero port in local with the one the system picked, which portText_
  // then names.
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    closesocket(s);
    throw std::runtime_error("the demo camera cannot listen on 127.0.0.1");
  }
  socket_ = static_cast<std::uintptr_t>(s);
  portText_ = "udp:127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  thread_ = std::thread([this] { Serve(); });
}

DemoCameraServer::~DemoCameraServer() {
  // Set before the socket closes, so that the failed receive finds it and Serve returns instead of
  // trying again.
  stopping_ = true;
  // Closing the socket ends a receive that waits.
  closesocket(AsSocket(socket_));
  if (thread_.joinable()) thread_.join();
}

void DemoCameraServer::Serve() {
  const SOCKET s = AsSocket(socket_);
  // A datagram longer than this makes recvfrom fail, and so it is dropped below.
  std::array<std::uint8_t, 2048> datagram{};
  const Behaviour behaviour;
  while (!stopping_) {
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int n =
        recvfrom(s, reinterpret_cast<char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0) {
      if (stopping_) return;
      continue;  // a port-unreachable report from an earlier client
    }
    const CameraDatagram read = ReadCameraDatagram({datagram.data(), static_cast<std::size_t>(n)});
    // Answered under the request's own sequence number and not passed to logic_.
    if (read.kind == CameraDatagram::Kind::SequenceReset) {
      SendDatagram(s, from, protocol::kControlReplyType, read.sequence, &kResetDone, 1);
    }
    if (read.kind != CameraDatagram::Kind::Visca) continue;
    const Bytes message(read.payload.begin(), read.payload.end());
    for (const AnswerWrite& write : logic_.Take(message, behaviour)) {
      // Each reply message in a datagram of its own, as cameras send them.
      std::size_t start = 0;
      for (std::size_t i = 0; i < write.bytes.size(); ++i) {
        // For 90 41 FF 90 51 FF, i = 2 sends three bytes from 0 and i = 5 sends three from 3, both
        // with the same sequence number. Bytes after the last terminator are not sent.
        if (write.bytes[i] != protocol::kTerminator) continue;
        SendDatagram(s, from, protocol::kViscaReplyType, read.sequence, write.bytes.data() + start,
                     i + 1 - start);
        start = i + 1;
      }
    }
  }
}

}  // namespace pelmar::sim
