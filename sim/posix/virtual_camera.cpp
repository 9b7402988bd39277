#include "sim/posix/virtual_camera.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "protocol/broadcast.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "protocol/visca_over_ip.h"
#include "share/share_sockets.h"
#include "sim/camera_datagrams.h"
#include "sim/camera_envelope.h"
#include "transport/serial/posix/line_speed.h"
#include "transport/serial_exception.h"

namespace pelmar::sim {
namespace {

using protocol::kTerminator;
constexpr std::size_t kMaxPending = 64;  // longer than any VISCA message

// Call it straight after the failing system call, since any call in between may overwrite errno.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// As Fail, for a path the system refused: errno is taken before the text is
// put together.
[[noreturn]] void FailOn(const char* what, const std::string& path) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), what + path);
}

// The network's socket calls say only the system's code; the camera names
// the call that failed as it always has. Making a socket fails only for want
// of the address family or of room, so any other code is the bind's.
[[noreturn]] void FailOnSocket(const transport::CSerialException& failure) {
  const int error = static_cast<int>(failure.errorCode);
  const bool making = error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EMFILE ||
                      error == ENFILE || error == ENOBUFS || error == ENOMEM;
  throw std::system_error(error, std::generic_category(), making ? "socket" : "bind");
}

const char* PortPrefix(Transport transport) {
  switch (transport) {
    case Transport::Udp:
      return "udp:";
    case Transport::UdpRaw:
      return "udp-raw:";
    case Transport::Tcp:
      return "tcp:";
    case Transport::Pty:
      break;
  }
  return "";
}

}  // namespace

VirtualCamera::VirtualCamera(int address, Behaviour behaviour, Transport transport,
                             std::uint16_t port, const std::string& listenAddress)
    : address_(address), transport_(transport), behaviour_(behaviour), logic_(address) {
  // Serve() would read master_ for a pty, and this constructor opens none. The thread starts last,
  // so a failing Listen() throws before there is a thread to join.
  if (transport == Transport::Pty) throw std::invalid_argument("a pty camera takes no port");
  Listen(port, listenAddress);
  StartServing();
}

void VirtualCamera::StartServing() {
  // The pipe lets Disconnect() interrupt a poll() that has no timeout. Its byte is not read back
  // by the serving loops, so the pipe stays readable and later polls return at once too.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  thread_ = std::thread([this] { Serve(); });
}

void VirtualCamera::Listen(std::uint16_t port, const std::string& listenAddress) {
  const std::optional<transport::SocketAddress> where =
      transport::NumericAddress(listenAddress, port);
  if (!where) {
    throw std::invalid_argument("--listen takes a numeric IPv4 or IPv6 address, not '" +
                                listenAddress + "'");
  }
  std::optional<transport::SocketAddress> bound;
  try {
    if (transport_ == Transport::Tcp) {
      // The port is taken first by a socket that never listens, and the
      // listener binds beside it: once the camera has gone, a connection is
      // refused as where nobody listens, while the number stays this camera's
      // until it is destroyed, so that no other socket (nor the client's own
      // new connection, given that number) answers in its place.
      heldPort_ = share::PortHoldingStream(*where);
      bound = transport::LocalAddressOf(heldPort_);
      if (!bound) Fail("getsockname");
      socket_ = share::ListeningStream(*bound);
    } else {
      // On datagrams no address is reusable: that would let a second camera
      // share the port and take its traffic.
      socket_ = transport::BoundDatagramSocket(*where);
      bound = transport::LocalAddressOf(socket_);
      if (!bound) Fail("getsockname");
      // Strays come from the same host, another port.
      transport::SocketAddress elsewhere = *where;
      elsewhere.port = 0;
      straySocket_ = transport::BoundDatagramSocket(elsewhere);
    }
  } catch (const transport::CSerialException& failure) {
    FailOnSocket(failure);
  }
  networkPort_ = bound->port;
  const std::string host = where->ipv6 ? "[" + listenAddress + "]" : listenAddress;
  portText_ = PortPrefix(transport_) + host + ":" + std::to_string(networkPort_);
}

VirtualCamera::VirtualCamera(int address, Behaviour behaviour, std::string linkPath)
    : address_(address), linkPath_(std::move(linkPath)), behaviour_(behaviour), logic_(address) {
  OpenPty();
  StartServing();
}

void VirtualCamera::OpenPty() {
  termios raw{};
  ::cfmakeraw(&raw);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) Fail("openpty");
  system::FileDescriptor ownMaster(master);
  system::FileDescriptor ownSlave(slave);
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) Fail("ptsname_r");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  {
    std::lock_guard lock(lineMutex_);
    master_ = std::move(ownMaster);
    slave_ = std::move(ownSlave);
    devicePath_ = name;
    portText_ = linkPath_.empty() ? devicePath_ : linkPath_;
  }
  if (!linkPath_.empty()) MakeLink();
}

void VirtualCamera::MakeLink() {
  struct stat found {};
  if (::lstat(linkPath_.c_str(), &found) == 0) {
    // A link left by a camera that was killed is replaced; a file or a
    // device of someone else's never is.
    if (!S_ISLNK(found.st_mode)) {
      throw std::invalid_argument("--link will not replace '" + linkPath_ +
                                  "', which is not a symbolic link");
    }
    if (::unlink(linkPath_.c_str()) != 0 && errno != ENOENT) FailOn("--link ", linkPath_);
  }
  const std::string target = devicePath();
  if (::symlink(target.c_str(), linkPath_.c_str()) != 0) FailOn("--link ", linkPath_);
}

void VirtualCamera::RemoveLink() {
  if (linkPath_.empty()) return;
  // Only a link to this camera's device: another camera may have taken the
  // path over meanwhile.
  char target[256];
  const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
  if (n < 0) return;
  target[n] = '\0';
  if (devicePath() == target) ::unlink(linkPath_.c_str());
}

VirtualCamera::~VirtualCamera() {
  Disconnect();
}

void VirtualCamera::Disconnect() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_.get(), &wake, 1);
  if (thread_.joinable()) thread_.join();
  HangUp();
  std::lock_guard lock(lineMutex_);
  if (transport_ == Transport::Tcp) {
    socket_.reset();
  } else if (socket_) {
    heldPort_ = std::move(socket_);
  }
  straySocket_.reset();
}

void VirtualCamera::EndConnection() {
  std::lock_guard lock(lineMutex_);
  // Shut down, not closed: the serving thread polls this descriptor, and
  // wakes to its end as to a client that has gone, and closes it then.
  share::ShutDownStream(connection_);
}

void VirtualCamera::HangUp() {
  RemoveLink();
  std::lock_guard lock(lineMutex_);
  // The camera's own slave side goes too: only then do the client's reads
  // and writes fail, as on a device that is gone.
  master_.reset();
  slave_.reset();
  connection_.reset();
  if (transport_ != Transport::Tcp) {
    // The datagram socket is read no more but stays open: the port stays
    // this camera's until it is destroyed, and what is sent there goes
    // unanswered, as to a camera that has gone, never to another socket
    // that took the number.
    if (socket_) heldPort_ = std::move(socket_);
    straySocket_.reset();
  }
}

std::string VirtualCamera::devicePath() const {
  std::lock_guard lock(lineMutex_);
  return devicePath_;
}

std::string VirtualCamera::portText() const {
  std::lock_guard lock(lineMutex_);
  return portText_;
}

void VirtualCamera::SetVanishing(std::size_t messages, std::chrono::milliseconds returnAfter) {
  std::lock_guard lock(mutex_);
  vanishAfter_ = messages;
  returnAfter_ = returnAfter;
}

int VirtualCamera::returns() const {
  std::lock_guard lock(mutex_);
  return returns_;
}

bool VirtualCamera::ComeBack() {
  std::chrono::milliseconds away;
  {
    std::lock_guard lock(mutex_);
    away = returnAfter_;
  }
  if (transport_ != Transport::Pty || away.count() <= 0 || master_) return false;
  if (!Pause(away)) return false;
  try {
    OpenPty();
  } catch (const std::exception&) {
    // No pty left, or something else in the link's place: the camera stays
    // away, as a device that never comes back.
    HangUp();
    return false;
  }
  pending_.clear();
  bool networkChange;
  {
    std::lock_guard lock(mutex_);
    sinceAppeared_ = 0;
    ++returns_;
    networkChange = behaviour_.networkChange;
  }
  // A camera that powers up says so at once. The camera's own slave side
  // keeps the pty open, so the message waits in the line's input for the
  // client that opens the link next: its first read finds it.
  if (networkChange) SendNetworkChange();
  changed_.notify_all();
  return true;
}

// Handle() works on its own copy, so a message already in hand keeps the strays and delays it
// started with.
void VirtualCamera::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

// Picks the state that inquiries are answered from; the callers hold mutex_. After MakeChain(1), a
// camera with address 1 is the chain's first camera and logic_ is no longer asked. Values set
// before MakeChain() went to logic_ and do not move over, so make the chain first and seed it
// afterwards.
CameraLogic& VirtualCamera::OwnLogic() {
  if (chain_ && address_ <= chain_->cameras()) return chain_->camera(address_);
  return logic_;
}

void VirtualCamera::SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) {
  std::lock_guard lock(mutex_);
  OwnLogic().SetInquiryValue(inquiryTail, payload);
}

void VirtualCamera::SetInquiryValueOnEveryCamera(const Bytes& inquiryTail, const Bytes& payload) {
  std::lock_guard lock(mutex_);
  logic_.SetInquiryValue(inquiryTail, payload);
  if (chain_) {
    for (int address = 1; address <= chain_->cameras(); ++address) {
      chain_->camera(address).SetInquiryValue(inquiryTail, payload);
    }
  }
}

void VirtualCamera::RefuseInquiry(const Bytes& inquiryTail) {
  std::lock_guard lock(mutex_);
  OwnLogic().RefuseInquiry(inquiryTail);
}

void VirtualCamera::SetVersion(const VersionBytes& version) {
  std::lock_guard lock(mutex_);
  version_ = version;
  logic_.SetVersion(version);
  if (chain_) {
    for (int address = 1; address <= chain_->cameras(); ++address) {
      chain_->camera(address).SetVersion(version);
    }
  }
}

void VirtualCamera::MakeChain(int cameras) {
  std::lock_guard lock(mutex_);
  chain_.emplace(cameras);
  for (int address = 1; address <= cameras; ++address) chain_->camera(address).SetVersion(version_);
}

Bytes VirtualCamera::NetworkChangeMessage() const {
  const int from = chain_ ? chain_->NetworkChangeAddress() : logic_.address();
  return {static_cast<std::uint8_t>(protocol::ExpectedReplyHeader(from)),
          protocol::kNetworkChangeKind, protocol::kTerminator};
}

void VirtualCamera::SendNetworkChange() {
  Bytes message;
  {
    std::lock_guard lock(mutex_);
    message = NetworkChangeMessage();
  }
  // WriteAll() locks mutex_ itself, so the lock above has to end first.
  WriteAll(message, true);
}

std::vector<Bytes> VirtualCamera::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void VirtualCamera::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool VirtualCamera::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count runs from the last ClearReceived(), not from the start of the wait, so messages that
  // are already there satisfy it at once. False means that the time ran out first.
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool VirtualCamera::WaitUntilAnswered(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return received_.size() >= count && answering_ == 0; });
}

// The observer runs without either lock held: on the camera's thread for received messages and
// their answers, on the caller's thread for SendRaw() and SendNetworkChange().
void VirtualCamera::SetTrafficObserver(TrafficObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void VirtualCamera::SendRaw(const Bytes& bytes) {
  WriteAll(bytes, true);
}

void VirtualCamera::WriteAll(const Bytes& bytes, bool oneDatagram) {
  bool paced;
  TrafficObserver observer;
  {
    std::lock_guard lock(mutex_);
    paced = behaviour_.pacedLine;
    observer = observer_;
  }
  switch (transport_) {
    case Transport::Pty:
      WriteLine(bytes, paced);
      break;
    case Transport::Tcp: {
      std::lock_guard lock(lineMutex_);
      const std::span<const std::uint8_t> all(bytes);
      std::size_t done = 0;
      try {
        while (connection_ && done < all.size()) {
          const std::optional<std::size_t> n = transport::SendSome(connection_, all.subspan(done));
          // A full stream waits for the client to read, as a blocking send would.
          if (!n) transport::WaitWritable(connection_, -1);
          done += n.value_or(0);
        }
      } catch (const transport::CSerialException&) {
        // The client has gone; a camera does not complain.
      }
      break;
    }
    case Transport::Udp:
    case Transport::UdpRaw: {
      std::lock_guard lock(lineMutex_);
      if (oneDatagram) {
        SendDatagram(socket_, protocol::kViscaReplyType, replySequence_, bytes);
      } else if (socket_ && client_) {
        SendCameraReplies(socket_, *client_, replySequence_, bytes, transport_ == Transport::Udp);
      }
      break;
    }
  }
  if (observer) observer(false, bytes);
}

void VirtualCamera::SendDatagram(const transport::Socket& socket, std::uint16_t payloadType,
                                 std::uint32_t sequence, std::span<const std::uint8_t> bytes) {
  if (!socket || !client_) return;
  SendCameraDatagram(socket, *client_, payloadType, sequence, bytes, transport_ == Transport::Udp);
}

void VirtualCamera::SendStray(Stray stray) {
  const Bytes error{logic_.replyHeader(), protocol::kErrorReplyKind, protocol::kSyntaxError,
                    kTerminator};
  std::lock_guard lock(lineMutex_);
  switch (stray) {
    case Stray::None:
      break;
    case Stray::OtherSequence:
      SendDatagram(socket_, protocol::kViscaReplyType, replySequence_ - 1, error);
      break;
    case Stray::OtherPayloadType:
      SendDatagram(socket_, protocol::kControlReplyType, replySequence_, error);
      break;
    case Stray::OtherSender:
      SendDatagram(straySocket_, protocol::kViscaReplyType, replySequence_, error);
      break;
  }
}

void VirtualCamera::WriteLine(const Bytes& bytes, bool paced) {
  // Paced, each byte is handed over when its last bit would have arrived;
  // the schedule runs from the start so that oversleeping does not add up.
  const std::chrono::nanoseconds byteTime = paced ? ByteTime() : std::chrono::nanoseconds{};
  const auto start = std::chrono::steady_clock::now();
  const std::size_t step = paced ? 1 : bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (paced && !PauseUntil(start + byteTime * static_cast<std::int64_t>(done + 1))) return;
    ssize_t n;
    {
      // The camera's thread may put a new pty in place meanwhile.
      std::lock_guard lock(lineMutex_);
      n = ::write(master_.get(), bytes.data() + done, std::min(step, bytes.size() - done));
    }
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;  // the line is gone; a camera does not complain
    }
  }
}

std::uint32_t VirtualCamera::LineRate() const {
  // The pty's two sides share one set of line settings: the speed the client
  // set on its side reads the same from the camera's.
  std::uint32_t rate = 0;
  std::lock_guard lock(lineMutex_);
  if (transport::GetOutputSpeed(slave_.get(), rate) != 0) return 0;
  return rate;
}

std::chrono::nanoseconds VirtualCamera::ByteTime() const {
  const std::uint32_t rate = LineRate();
  if (rate == 0) return {};
  return std::chrono::nanoseconds(10ULL * 1'000'000'000ULL / rate);
}

bool VirtualCamera::Pause(std::chrono::milliseconds duration) {
  return PauseUntil(std::chrono::steady_clock::now() + duration);
}

bool VirtualCamera::PauseUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  // True means that the full time passed, false that the camera is stopping. Handle() notifies
  // changed_ for each message too, so the predicate keeps such a wake-up from cutting the pause
  // short. The caller must not hold mutex_.
  return !changed_.wait_until(lock, when, [&] { return stopping_; });
}

void VirtualCamera::Serve() {
  if (transport_ == Transport::Tcp) return ServeStream();
  if (transport_ != Transport::Pty) return ServeDatagrams();
  std::uint8_t chunk[256];
  for (;;) {
    pollfd fds[2] = {{master_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      Pause(std::chrono::milliseconds(5));  // no client yet; keep the CPU free
      continue;
    }
    const ssize_t n = ::read(master_.get(), chunk, sizeof chunk);
    if (n <= 0) continue;
    if (!Feed(chunk, static_cast<std::size_t>(n)) && !ComeBack()) return;
  }
}

void VirtualCamera::ServeDatagrams() {
  std::uint8_t datagram[2048];
  const std::intptr_t handles[] = {socket_.get(), wakeRead_.get()};
  bool ready[2] = {};
  for (;;) {
    try {
      if (!share::WaitForInput(handles, ready, std::nullopt)) continue;
    } catch (const transport::CSerialException&) {
      return;
    }
    if (ready[1]) return;
    const transport::Received r =
        transport::ReceiveNow(socket_, datagram, transport::SocketKind::Datagram);
    if (r.status != transport::Received::Status::Data || r.size == 0) continue;
    {
      std::lock_guard lock(lineMutex_);
      client_ = r.from;
    }
    pending_.clear();  // a datagram is a whole message
    // Beyond the buffer a datagram is cut, as a read into it would cut it.
    const std::size_t size = std::min(r.size, sizeof datagram);
    if (transport_ == Transport::UdpRaw) {
      if (!Feed(datagram, size)) return;
      continue;
    }
    const CameraDatagram read = ReadCameraDatagram({datagram, size});
    if (read.kind == CameraDatagram::Kind::Malformed) continue;
    {
      std::lock_guard lock(lineMutex_);
      replySequence_ = read.sequence;
    }
    if (read.kind == CameraDatagram::Kind::SequenceReset) {
      std::lock_guard lock(lineMutex_);
      SendDatagram(socket_, protocol::kControlReplyType, read.sequence, {&kResetDone, 1});
    }
    if (read.kind != CameraDatagram::Kind::Visca) continue;
    if (!Feed(read.payload.data(), read.payload.size())) return;
  }
}

void VirtualCamera::ServeStream() {
  std::uint8_t chunk[256];
  for (;;) {
    std::intptr_t connection;
    {
      std::lock_guard lock(lineMutex_);
      connection = connection_.get();
    }
    const std::intptr_t handles[] = {wakeRead_.get(), socket_.get(), connection};
    bool ready[3] = {};
    const std::size_t waitedOn = connection != transport::Socket::kNone ? 3 : 2;
    try {
      if (!share::WaitForInput({handles, waitedOn}, {ready, waitedOn}, std::nullopt)) continue;
    } catch (const transport::CSerialException&) {
      return;
    }
    if (ready[0]) return;
    if (ready[1]) {
      // A new client takes the camera over, as a camera serves one controller.
      share::Accepted accepted = share::AcceptStream(socket_);
      if (accepted.stream) {
        {
          std::lock_guard lock(mutex_);
          sinceAppeared_ = 0;
        }
        std::lock_guard lock(lineMutex_);
        connection_ = std::move(accepted.stream->socket);
        pending_.clear();
      }
      continue;
    }
    if (!ready[2]) continue;
    // Only this thread puts another connection in place, so connection_ is
    // the one waited on.
    const transport::Received r =
        transport::ReceiveNow(connection_, chunk, transport::SocketKind::Stream);
    if (r.status == transport::Received::Status::Nothing) continue;
    if (r.status != transport::Received::Status::Data || r.size == 0) {
      std::lock_guard lock(lineMutex_);
      connection_.reset();  // the client has gone
      continue;
    }
    Feed(chunk, r.size);
  }
}

bool VirtualCamera::Feed(const std::uint8_t* bytes, std::size_t count) {
  bool paced;
  {
    std::lock_guard lock(mutex_);
    paced = behaviour_.pacedLine && transport_ == Transport::Pty;
  }
  // The pty hands over a whole message at once; paced, the camera sees each
  // byte only once the line would have carried it.
  const std::chrono::nanoseconds byteTime = paced ? ByteTime() : std::chrono::nanoseconds{};
  const auto readAt = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    pending_.push_back(bytes[i]);
    // Bytes queue behind those still on the line, or start from the read when the line was idle.
    // At 9600 baud, three bytes read at 0 ms arrive at about 1.04, 2.08 and 3.12 ms, and one read
    // at 2 ms then arrives at 4.17 ms, not 3.04.
    arrived_ = std::max(arrived_, readAt) + byteTime;
    // pending_ outlives the call, so a message may span several reads. Without a terminator, 64
    // bytes are handed over as they are, which keeps the buffer bounded.
    if (bytes[i] == kTerminator || pending_.size() >= kMaxPending) {
      if (paced && !PauseUntil(arrived_)) return false;
      if (!Handle(pending_)) return false;
      pending_.clear();
    }
  }
  return true;
}

bool VirtualCamera::Handle(const Bytes& message) {
  // Over however the answer ends: whole, cut short by a stop, or a hang-up.
  struct Answering {
    VirtualCamera& camera;
    ~Answering() {
      {
        std::lock_guard lock(camera.mutex_);
        --camera.answering_;
      }
      camera.changed_.notify_all();
    }
  };
  std::optional<Answering> answering;
  Behaviour behaviour;
  std::vector<AnswerWrite> answer;
  TrafficObserver observer;
  bool hangUp = false;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(message);
    ++answering_;
    answering.emplace(*this);
    behaviour = behaviour_;
    observer = observer_;
    ++sinceAppeared_;
    hangUp = (behaviour.hangUpAfter != 0 && received_.size() >= behaviour.hangUpAfter) ||
             (vanishAfter_ != 0 && sinceAppeared_ >= vanishAfter_);
    // At another speed than its own a camera sees framing errors, not
    // messages: it takes the bytes in (and they are recorded above, so that
    // a test sees what was tried at each speed) but answers nothing.
    const bool offSpeed = transport_ == Transport::Pty && behaviour.lineSpeed != 0 &&
                          LineRate() != behaviour.lineSpeed;
    if (hangUp) {
      behaviour_.hangUpAfter = 0;
    } else if (!offSpeed) {
      if (chain_) {
        const bool paced = behaviour.pacedLine && transport_ == Transport::Pty;
        answer = chain_->Take(message, behaviour, paced ? ByteTime() : std::chrono::nanoseconds{});
      } else {
        answer = logic_.Take(message, behaviour);
      }
      const bool changeFirst = behaviour.networkChange && !networkChangeSent_;
      const bool changeHere =
          behaviour.networkChangeBefore != 0 && received_.size() == behaviour.networkChangeBefore;
      if ((changeFirst || changeHere) && !answer.empty()) {
        networkChangeSent_ = networkChangeSent_ || changeFirst;
        answer.insert(answer.begin(), AnswerWrite{{}, NetworkChangeMessage(), true});
      }
    }
  }
  if (hangUp) {
    // On a pty or datagrams the camera is gone and its thread ends
    // (Disconnect() only joins it) unless a pty camera comes back; a stream's
    // camera only drops this connection and takes the next. Gone only after
    // its processing time, it lets a controller's write return before the
    // line goes.
    if (behaviour.processingDelay.count() > 0 && !Pause(behaviour.processingDelay)) return false;
    HangUp();
    changed_.notify_all();
    return false;
  }
  changed_.notify_all();
  if (observer) observer(true, message);
  if (answer.empty()) return true;

  const bool datagrams = transport_ == Transport::Udp || transport_ == Transport::UdpRaw;
  if (datagrams && behaviour.stray != Stray::None) {
    for (std::size_t i = 0; i < behaviour.strays; ++i) SendStray(behaviour.stray);
  }
  for (const AnswerWrite& write : answer) {
    if (write.after.count() > 0 && !Pause(write.after)) break;
    WriteAll(write.bytes, write.oneDatagram);
  }
  return true;
}

}  // namespace pelmar::sim
