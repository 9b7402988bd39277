#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/camera_chain.h"
#include "sim/camera_logic.h"
#include "system/posix/file_descriptor.h"
#include "transport/network/socket_calls.h"

namespace pelmar::sim {

// Where the camera is reached: a pseudo-terminal, or a socket on the network
// in one of the three forms the port box names.
enum class Transport {
  Pty,
  Udp,     // VISCA over IP: each message behind the 8-byte header
  UdpRaw,  // one bare message per datagram
  Tcp,     // bare messages on a stream
};

// A VISCA camera on a pseudo-terminal or a loopback socket. The program under
// test opens portText() like any port; the camera serves it from a thread of
// its own and records every message it received.
class VirtualCamera {
 public:
  // A camera on a new pty. With a `linkPath` the camera makes a symbolic
  // link there to its device, as udev names an adapter, and portText() is
  // the link: a client that opens the link finds the camera again after it
  // has vanished and come back on another pty. An existing symbolic link
  // there is replaced; anything else is refused (std::invalid_argument).
  explicit VirtualCamera(int address = 1, Behaviour behaviour = {}, std::string linkPath = {});
  // A camera on the network, listening on `listenAddress` (loopback unless
  // told otherwise) at `port`, 0 for any free one.
  VirtualCamera(int address, Behaviour behaviour, Transport transport, std::uint16_t port = 0,
                const std::string& listenAddress = "127.0.0.1");
  ~VirtualCamera();
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  // The pty's device (a new one each time the camera comes back); empty on
  // the network.
  std::string devicePath() const;
  // What the operator types in the port box to reach the camera: the link or
  // the device, or "udp:127.0.0.1:PORT", "udp-raw:...", "tcp:...".
  std::string portText() const;
  Transport transport() const { return transport_; }
  // The socket's port; 0 on a pty.
  std::uint16_t networkPort() const { return networkPort_; }
  // The address the camera was made at; an Address Set may give a lone
  // camera another (it then answers at address 1, as a real one does).
  int address() const { return address_; }

  void SetBehaviour(const Behaviour& behaviour);
  // Makes the camera a daisy chain of `cameras` (1 to 7) behind one line:
  // it answers the broadcasts as that chain would, and each address 1 to
  // `cameras` with that camera's reply header once the Address Set has
  // numbered them; before that only address 1 answers. Set before the
  // client starts talking and before any value: values set afterwards go to
  // the chain's camera at this camera's address.
  void MakeChain(int cameras);
  // Sends a Network Change (x0 38 FF) now, as a camera does when the chain
  // changes.
  void SendNetworkChange();
  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with
  // `payload`, as though a command had just set that value.
  void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload);
  // The same for every camera of a chain (set after MakeChain), or the one.
  void SetInquiryValueOnEveryCamera(const Bytes& inquiryTail, const Bytes& payload);

  // Makes inquiries whose bytes after 0x09 are `inquiryTail` answer with a
  // syntax error, as a camera does for a function it does not have.
  void RefuseInquiry(const Bytes& inquiryTail);
  // What the version inquiry (8x 09 00 02 FF) answers from now on, on every
  // camera of a chain alike: vendor id, model id, ROM version (2 bytes
  // each), number of sockets; kDefaultVersion until set.
  void SetVersion(const VersionBytes& version);

  // Every complete message received (terminator included), in order.
  std::vector<Bytes> Received() const;
  void ClearReceived();
  // Waits until at least `count` messages have been received.
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least `count` messages have been received and each has
  // been answered to its end (a late or paced answer written whole, a
  // hang-up done): what a test waits for before its next case, so that
  // nothing of one answer comes into the next exchange.
  bool WaitUntilAnswered(std::size_t count, std::chrono::milliseconds timeout) const;

  // Called from the camera's thread with every message it takes in (toCamera)
  // and every block it sends; set before the client starts talking.
  using TrafficObserver = std::function<void(bool toCamera, std::span<const std::uint8_t> bytes)>;
  void SetTrafficObserver(TrafficObserver observer);

  // Writes bytes to the line now, whether anybody asked or not; on the
  // network, to the latest client, as one datagram.
  void SendRaw(const Bytes& bytes);
  // The device goes away, as when a USB adapter is pulled; on the network the
  // camera stops serving and closes its sockets, but holds its port until it
  // is destroyed: nobody else answers there, a datagram goes unread and a
  // connection is refused.
  void Disconnect();
  // On a stream: ends the present client's connection now, as cameras that
  // close idle connections do, and takes the next one.
  void EndConnection();

  // Makes the camera vanish on the `messages`th message (0: never), without
  // answering it, counted afresh each time it comes back and, on a stream,
  // for each connection. On a pty it closes both its sides, so that the
  // client's reads and writes fail as on a pulled adapter (EIO), and removes
  // its link; on a stream it closes that client's connection and takes the
  // next; datagram cameras stop reading for good (their port stays held, as
  // at Disconnect()). A pty camera comes back `returnAfter` later (0: never)
  // on a new pty, behind the same link, with the same behaviour and values,
  // and vanishes again after as many messages more. Set before the client
  // starts talking.
  void SetVanishing(std::size_t messages, std::chrono::milliseconds returnAfter = {});
  // How often the camera has come back.
  int returns() const;

 private:
  void Listen(std::uint16_t port, const std::string& listenAddress);
  // Makes the pipe that wakes the serving thread to stop, and starts it.
  void StartServing();
  void Serve();
  void ServeDatagrams();
  void ServeStream();
  // Splits bytes into messages and handles each; false once the camera has
  // hung up on this client.
  bool Feed(const std::uint8_t* bytes, std::size_t count);
  // False once the camera has hung up.
  bool Handle(const Bytes& message);
  // Closes the line (and on a pty removes the link first, so that a client
  // that sees the line fail finds no link either).
  void HangUp();
  // Opens a new pty and makes the link to it.
  void OpenPty();
  void MakeLink();
  void RemoveLink();
  // Waits out the time away after a vanishing and serves a new pty; false
  // when the camera does not come back (or is stopped meanwhile).
  bool ComeBack();
  // Sends to the client: on a pty or stream as written, as datagrams one
  // message each unless `oneDatagram`.
  void WriteAll(const Bytes& bytes, bool oneDatagram = false);
  void WriteLine(const Bytes& bytes, bool paced);
  void SendDatagram(const transport::Socket& socket, std::uint16_t payloadType,
                    std::uint32_t sequence, std::span<const std::uint8_t> bytes);
  void SendStray(Stray stray);
  // Sleeps unless the camera is stopped first; false when stopped.
  bool Pause(std::chrono::milliseconds duration);
  bool PauseUntil(std::chrono::steady_clock::time_point when);
  // The time one byte takes on the line at the speed the client has set.
  std::chrono::nanoseconds ByteTime() const;
  // The speed the client has set on the pty, in bit/s; 0 when unknown.
  std::uint32_t LineRate() const;
  // The camera (its logic) that values set from outside go to.
  CameraLogic& OwnLogic();
  Bytes NetworkChangeMessage() const;

  const int address_;
  const Transport transport_ = Transport::Pty;
  // A returning camera puts a new pair in place, under lineMutex_, from its
  // own thread.
  system::FileDescriptor master_;
  system::FileDescriptor slave_;  // kept open so the master never reads a hang-up between clients
  system::FileDescriptor wakeRead_;
  system::FileDescriptor wakeWrite_;
  std::string linkPath_;    // empty: no link
  std::string devicePath_;  // guarded by lineMutex_
  std::string portText_;    // guarded by lineMutex_
  std::uint16_t networkPort_ = 0;

  // The network's sockets: the datagram socket or the stream listener, the
  // stream's one client, and a second datagram socket for strays.
  transport::Socket socket_;
  transport::Socket connection_;
  transport::Socket straySocket_;
  // Holds the network port for the camera's whole life, also once it has
  // gone: on a stream a socket bound beside the listener that never listens;
  // on datagrams the camera's own socket once it is read no more.
  transport::Socket heldPort_;
  // Guards the sending sockets and the client's address against the test's
  // thread (SendRaw) while the camera's thread replaces them.
  mutable std::mutex lineMutex_;
  std::optional<transport::SocketAddress> client_;  // the latest client
  std::uint32_t replySequence_ = 0;                 // of the message being answered
  Bytes pending_;
  std::chrono::steady_clock::time_point arrived_{};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  TrafficObserver observer_;
  std::vector<Bytes> received_;
  std::size_t answering_ = 0;               // messages taken in whose answer is not over
  CameraLogic logic_;                       // guarded by mutex_
  std::optional<CameraChain> chain_;        // guarded by mutex_; in the place of logic_ when set
  VersionBytes version_ = kDefaultVersion;  // guarded by mutex_
  bool networkChangeSent_ = false;          // guarded by mutex_
  // Vanishing: after how many messages, counted in `sinceAppeared_` from the
  // start, the return or the connection; how long away. Guarded by mutex_.
  std::size_t vanishAfter_ = 0;
  std::chrono::milliseconds returnAfter_{0};
  std::size_t sinceAppeared_ = 0;
  int returns_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pelmar::sim
