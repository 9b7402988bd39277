/*
 * Plays a VISCA camera on the master end of a pseudo-terminal, from a thread started by the
 * constructor. Serve cuts the incoming bytes into messages at 0xFF and passes each to Handle,
 * which records it, builds the answer from remembered commands and writes it in the chosen reply
 * style. mutex_ guards the settings, records and stop flag shared with the test's thread; it is
 * released before anything is written, because paced writing takes it again. changed_ wakes both
 * those waiting for messages and the camera's own pauses, so each wait rechecks its condition.
 */
#include "sim/virtual_camera.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "link/line_speed.h"

namespace pelmar::sim {
namespace {

constexpr std::uint8_t kTerminator = 0xFF;
constexpr std::size_t kMaxPending = 64;  // longer than any VISCA message
// When full, the oldest entry goes first, so a value from SetInquiryValue can also be forgotten;
// its inquiry then answers with a single 0x00.
constexpr std::size_t kMaxMemory = 256;  // remembered commands

// Reads errno, so call it directly after the failing call, before anything else can overwrite it.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

VirtualCamera::VirtualCamera(int address, Behaviour behaviour)
    : address_(address), behaviour_(behaviour) {
  termios raw{};
  ::cfmakeraw(&raw);
  int master = -1;
  int slave = -1;
  // Raw mode from the start: no echo and no translation of bytes, so binary messages pass
  // unchanged even before a client sets its own modes.
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) Fail("openpty");
  master_.reset(master);
  slave_.reset(slave);
  char name[128];
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) Fail("ptsname_r");
  devicePath_ = name;
  int wake[2];
  // Lets Disconnect end a poll that has no timeout.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  ::fcntl(master_.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_.get(), F_SETFD, FD_CLOEXEC);
  // Started last, since Serve uses the descriptors set up above.
  thread_ = std::thread([this] { Serve(); });
}

VirtualCamera::~VirtualCamera() {
  Disconnect();
}

void VirtualCamera::Disconnect() {
  {
    std::lock_guard lock(mutex_);
    // A later call, such as the destructor's after an explicit Disconnect, finds the work done.
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_.get(), &wake, 1);
  // Joined before HangUp, so that the descriptors are not closed while the serving thread still
  // polls them. Not to be called from the traffic observer, which runs on that thread.
  if (thread_.joinable()) thread_.join();
  HangUp();
}

void VirtualCamera::HangUp() {
  master_.reset();
  slave_.reset();
}

void VirtualCamera::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

void VirtualCamera::SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) {
  // The 0x01 fills the place of a command's first byte, which AnswerTo skips. Tail 04 47 with
  // payload 01 02 03 04 is stored as 01 04 47 01 02 03 04, and the inquiry 81 09 04 47 FF then
  // gets 90 50 01 02 03 04 FF.
  Bytes body{0x01};
  body.insert(body.end(), inquiryTail.begin(), inquiryTail.end());
  body.insert(body.end(), payload.begin(), payload.end());
  std::lock_guard lock(mutex_);
  memory_.push_back(std::move(body));
}

void VirtualCamera::RefuseInquiry(const Bytes& inquiryTail) {
  std::lock_guard lock(mutex_);
  refused_.push_back(inquiryTail);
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
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void VirtualCamera::SetTrafficObserver(TrafficObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void VirtualCamera::SendRaw(const Bytes& bytes) {
  WriteAll(bytes);
}

void VirtualCamera::WriteAll(const Bytes& bytes) {
  bool paced;
  TrafficObserver observer;
  {
    std::lock_guard lock(mutex_);
    paced = behaviour_.pacedLine;
    observer = observer_;
  }
  // Called without the lock: PauseUntil locks mutex_, which is not recursive.
  WriteAll(bytes, paced);
  if (observer) observer(false, bytes);
}

void VirtualCamera::WriteAll(const Bytes& bytes, bool paced) {
  // Paced, each byte is handed over when its last bit would have arrived;
  // the schedule runs from the start so that oversleeping does not add up.
  const std::chrono::nanoseconds byteTime = paced ? ByteTime() : std::chrono::nanoseconds{};
  const auto start = std::chrono::steady_clock::now();
  const std::size_t step = paced ? 1 : bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (paced && !PauseUntil(start + byteTime * static_cast<std::int64_t>(done + 1))) return;
    const ssize_t n =
        ::write(master_.get(), bytes.data() + done, std::min(step, bytes.size() - done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;  // the line is gone; a camera does not complain
    }
  }
}

// Asks the slave end, whose settings are shared with the client's. 9600 baud gives 1,041,666 ns a
// byte; an unknown or zero rate gives zero, so nothing is delayed.
std::chrono::nanoseconds VirtualCamera::ByteTime() const {
  std::uint32_t rate = 0;
  if (link::GetOutputSpeed(slave_.get(), rate) != 0 || rate == 0) return {};
  return std::chrono::nanoseconds(10ULL * 1'000'000'000ULL / rate);
}

bool VirtualCamera::Pause(std::chrono::milliseconds duration) {
  return PauseUntil(std::chrono::steady_clock::now() + duration);
}

bool VirtualCamera::PauseUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  // wait_until returns the predicate's value, so a timeout yields true and a stop false.
  // Notifications for received messages merely recheck stopping_.
  return !changed_.wait_until(lock, when, [&] { return stopping_; });
}

void VirtualCamera::Serve() {
  Bytes pending;
  std::uint8_t chunk[256];
  // When the last byte taken in so far has fully arrived, on a paced line.
  std::chrono::steady_clock::time_point arrived{};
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
    bool paced;
    {
      std::lock_guard lock(mutex_);
      paced = behaviour_.pacedLine;
    }
    // The pty hands over a whole message at once; paced, the camera sees each
    // byte only once the line would have carried it.
    const std::chrono::nanoseconds byteTime = paced ? ByteTime() : std::chrono::nanoseconds{};
    const auto readAt = std::chrono::steady_clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      pending.push_back(chunk[i]);
      // Bytes read while earlier ones are still on the line queue behind them; after an idle spell
      // the count starts from the read.
      arrived = std::max(arrived, readAt) + byteTime;
      // Without a terminator, 64 bytes are handled as one message, which keeps pending bounded.
      if (chunk[i] == kTerminator || pending.size() >= kMaxPending) {
        if (paced && !PauseUntil(arrived)) return;
        if (!Handle(pending)) return;
        pending.clear();
      }
    }
  }
}

// The caller holds mutex_, as memory_ and refused_ are read here. Address 1 replies under (1 + 8)
// << 4 = 0x90.
Bytes VirtualCamera::AnswerTo(const Bytes& message) const {
  const auto replyHeader = static_cast<std::uint8_t>((address_ + 8) << 4);
  const bool inquiry = message.size() >= 3 && message[1] == 0x09;
  if (!inquiry) return {replyHeader, 0x41, kTerminator, replyHeader, 0x51, kTerminator};

  // An inquiry answers with the value bytes of the latest command that
  // carried the same bytes behind its first command byte.
  const Bytes tail(message.begin() + 2, message.end() - 1);
  // Checked before memory_, so a refusal wins over any value set for the same tail.
  if (std::find(refused_.begin(), refused_.end(), tail) != refused_.end()) {
    return {replyHeader, 0x60, 0x02, kTerminator};
  }
  Bytes payload{0x00};
  // Newest first, so the latest command decides the value.
  for (auto it = memory_.rbegin(); it != memory_.rend(); ++it) {
    if (it->size() >= 1 + tail.size() && std::equal(tail.begin(), tail.end(), it->begin() + 1)) {
      payload.assign(it->begin() + 1 + static_cast<std::ptrdiff_t>(tail.size()), it->end());
      break;
    }
  }
  Bytes reply{replyHeader, 0x50};
  reply.insert(reply.end(), payload.begin(), payload.end());
  reply.push_back(kTerminator);
  return reply;
}

bool VirtualCamera::Handle(const Bytes& message) {
  Behaviour behaviour;
  Bytes answer;
  TrafficObserver observer;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(message);
    behaviour = behaviour_;
    observer = observer_;
    // Counts what received_ holds, so ClearReceived starts the count again. The last message is
    // recorded but neither observed nor answered.
    if (behaviour.hangUpAfter != 0 && received_.size() >= behaviour.hangUpAfter) {
      HangUp();  // the serving thread ends; Disconnect() only joins it
      changed_.notify_all();
      return false;
    }
    // Address 1 answers only messages starting with 0x81; others are still recorded and observed.
    const bool forUs = !message.empty() && message[0] == (0x80 | address_);
    if (forUs) {
      const bool command = message.size() >= 3 && message[1] != 0x09;
      if (command) {
        // Bounded, so that a long soak does not grow the camera.
        if (memory_.size() >= kMaxMemory) memory_.erase(memory_.begin());
        // Kept without the address byte and terminator, the form AnswerTo compares with.
        memory_.emplace_back(message.begin() + 1, message.end() - 1);
      }
      answer = AnswerTo(message);
    }
  }
  changed_.notify_all();
  // Called outside the lock, so the observer may use methods that take it.
  if (observer) observer(true, message);
  if (answer.empty()) return true;

  const auto replyHeader = static_cast<std::uint8_t>((address_ + 8) << 4);
  // The style alters only what is sent; a command is already in memory_ even when the camera stays
  // silent or reports an error.
  switch (behaviour.style) {
    case ReplyStyle::Normal:
      WriteAll(answer);
      break;
    case ReplyStyle::Silent:
      break;
    case ReplyStyle::Late:
      if (Pause(behaviour.delay)) WriteAll(answer);
      break;
    case ReplyStyle::ErrorReply:
      WriteAll({replyHeader, 0x60, behaviour.errorCode, kTerminator});
      break;
    case ReplyStyle::ForeignHeader:
      for (std::size_t i = 0; i < answer.size(); ++i) {
        // Changes the first byte of each message in the answer. 0x90 becomes 0xA0; address 2,
        // whose own header is 0xA0, gets 0xB0.
        if (i == 0 || answer[i - 1] == kTerminator) answer[i] = replyHeader == 0xA0 ? 0xB0 : 0xA0;
      }
      WriteAll(answer);
      break;
    case ReplyStyle::AckOnly:
      WriteAll({replyHeader, 0x41, kTerminator});
      break;
    case ReplyStyle::Flood: {
      Bytes flood;
      // Six bytes a round, so 50 rounds make exactly 300 bytes.
      while (flood.size() < 300) {
        flood.insert(flood.end(), {replyHeader, 0x41, kTerminator, replyHeader, 0x51, kTerminator});
      }
      WriteAll(flood);
      break;
    }
    case ReplyStyle::Split: {
      // A 7-byte value reply splits into 3 and 4 bytes; the 6-byte acknowledge and completion
      // split exactly between the two messages.
      const std::size_t half = answer.size() / 2;
      WriteAll(Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(half)));
      if (Pause(behaviour.delay)) {
        WriteAll(Bytes(answer.begin() + static_cast<std::ptrdiff_t>(half), answer.end()));
      }
      break;
    }
    case ReplyStyle::Twice:
      WriteAll(answer);
      WriteAll(answer);
      break;
  }
  return true;
}

}  // namespace pelmar::sim
