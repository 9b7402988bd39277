#include "sim/datagram_camera.h"

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "protocol/visca_over_ip.h"
#include "sim/camera_datagrams.h"
#include "sim/camera_envelope.h"

namespace pelmar::sim {
namespace {

// The thread waits for datagrams without a time limit, so that an idle demo
// never wakes; the camera going sends one to itself to end that wait.
constexpr int kNoLimit = -1;
constexpr std::uint8_t kStopByte = 0x00;

}  // namespace

DatagramCamera::DatagramCamera(const std::function<void(CameraLogic&)>& seed, int address)
    : logic_(address) {
  if (seed) seed(logic_);
  transport::SocketAddress loopback;
  loopback.ip = {127, 0, 0, 1};  // any free port: a real camera's 52381 stays untouched
  try {
    socket_ = transport::BoundDatagramSocket(loopback);
  } catch (const std::exception& failure) {
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + failure.what());
  }
  const std::optional<transport::SocketAddress> bound = transport::LocalAddressOf(socket_);
  if (!bound) throw std::runtime_error("cannot learn its port on 127.0.0.1");
  self_ = *bound;
  portText_ = "udp:127.0.0.1:" + std::to_string(bound->port);
  thread_ = std::thread([this] { Serve(); });
}

DatagramCamera::~DatagramCamera() {
  stopping_ = true;
  // Sent again until it goes: a full buffer or a failing call must not leave
  // the thread waiting, and a loopback datagram soon goes.
  for (;;) {
    bool sent = false;
    try {
      sent = transport::SendDatagramTo(socket_, self_, {}, {&kStopByte, 1});
    } catch (const std::exception&) {
      sent = false;  // tried again, as after a full buffer
    }
    if (sent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread_.join();
}

void DatagramCamera::Serve() {
  std::array<std::uint8_t, 2048> datagram{};
  const transport::Socket* const sockets[] = {&socket_};
  bool ready[1] = {};
  while (!stopping_) {
    try {
      if (!transport::WaitReadable(sockets, ready, kNoLimit)) continue;
      // The datagram that woke the thread may be the camera's own, sent as it goes.
      if (stopping_) break;
      const transport::Received r =
          transport::ReceiveNow(socket_, datagram, transport::SocketKind::Datagram);
      // Anything else is an earlier client's "port unreachable", or nothing after all.
      if (r.status != transport::Received::Status::Data || r.size > datagram.size()) continue;
      Answer({datagram.data(), r.size}, r.from);
    } catch (const std::exception&) {
      // A failing socket call leaves the camera silent, as a network may;
      // the demo's operator sees "No VISCA response message".
    }
  }
}

void DatagramCamera::Answer(std::span<const std::uint8_t> datagram,
                            const transport::SocketAddress& from) {
  const CameraDatagram read = ReadCameraDatagram(datagram);
  if (read.kind == CameraDatagram::Kind::SequenceReset) {
    SendCameraDatagram(socket_, from, protocol::kControlReplyType, read.sequence, {&kResetDone, 1},
                       true);
  }
  if (read.kind != CameraDatagram::Kind::Visca) return;
  const Bytes message(read.payload.begin(), read.payload.end());
  for (const AnswerWrite& write : logic_.Take(message, Behaviour{})) {
    SendCameraReplies(socket_, from, read.sequence, write.bytes, true);
  }
}

}  // namespace pelmar::sim
