#include "transport/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "transport/line_time.h"
#include "transport/posix/poll_wait.h"
#include "transport/serial/posix/line_speed.h"
#include "transport/serial/posix/port_map.h"
#include "transport/serial/posix/serial_calls.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

using Clock = std::chrono::steady_clock;

speed_t StandardSpeed(int baudRate) {
  switch (baudRate) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

// A device that has hung up (an adapter pulled, the far end of a pty closed)
// reads as end-of-file, which a non-waiting read cannot tell from an empty
// queue; poll reports it, and it becomes the error the next write would give.
void RaiseOnHangUp(short revents) {
  if (revents & POLLNVAL) ThrowSerialException(EBADF);
  if (revents & (POLLHUP | POLLERR)) ThrowSerialException(EIO);
}

// A UART divides its clock to reach a rate; a result within 2% of the rate
// asked for is the rate asked for, as the kernel itself reckons.
bool SameRate(std::uint32_t actual, int asked) {
  const std::int64_t difference = std::int64_t{actual} - asked;
  return (difference < 0 ? -difference : difference) * 50 <= asked;
}

// Raw, 8N1, no flow control, at `baudRate`; gives the rate the driver set.
std::uint32_t ApplyLineSettings(int handle, int baudRate, const SerialCalls& calls) {
  termios settings{};
  if (::tcgetattr(handle, &settings) != 0) ThrowSerialException();
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  // Reads never wait in the driver; Read() does its own timing with poll.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  // Raw before the speed is judged: a refused speed leaves the port open, and
  // a line left cooked would echo every byte of the camera's back to it.
  if (::tcsetattr(handle, TCSANOW, &settings) != 0) ThrowSerialException();
  if (baudRate <= 0) ThrowSerialException(EINVAL);
  const speed_t standard = StandardSpeed(baudRate);
  if (standard != B0) {
    if (::cfsetspeed(&settings, standard) != 0) ThrowSerialException();
    if (::tcsetattr(handle, TCSANOW, &settings) != 0) ThrowSerialException();
  }
  if (standard == B0) {
    const int error = SetArbitrarySpeed(handle, static_cast<std::uint32_t>(baudRate));
    if (error != 0) ThrowSerialException(static_cast<std::uint32_t>(error));
  }
  // tcsetattr succeeds when any one setting took; a rate the driver could not
  // set shows only when it is read back.
  std::uint32_t actual = 0;
  const int error = calls.getOutputSpeed(handle, actual);
  if (error != 0) ThrowSerialException(static_cast<std::uint32_t>(error));
  if (!SameRate(actual, baudRate)) ThrowSerialException(EINVAL);
  return actual;
}

void WaitUntilSent(int handle, std::uint32_t lineRate, Clock::time_point deadline) {
  for (;;) {
    int queued = 0;
    if (::ioctl(handle, TIOCOUTQ, &queued) != 0) ThrowSerialException();
    if (queued <= 0) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) ThrowSerialException(ETIMEDOUT);
    const auto queueTime = std::max<Clock::duration>(
        LineTime(static_cast<std::size_t>(queued), lineRate), std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::min<Clock::duration>(queueTime, deadline - now));
  }
  // What is left sits in the transmitter itself; the driver bounds that wait.
  while (::tcdrain(handle) != 0) {
    if (errno != EINTR) ThrowSerialException();
  }
}

}  // namespace

struct CSerialPort::SystemState {
  int fd = -1;
  // What the device was set to before Open, put back by Close.
  LineSettingsSnapshot foundSettings;
  bool haveFoundSettings = false;
};

const SerialCalls& SystemSerialCalls() {
  static const SerialCalls calls;
  return calls;
}

CSerialPort::CSerialPort(const SerialCalls& calls)
    : calls_(calls), system_(std::make_unique<SystemState>()) {}

CSerialPort::~CSerialPort() {
  Close();
}

bool CSerialPort::IsOpen() const {
  return system_->fd >= 0;
}

std::intptr_t CSerialPort::systemHandle() const {
  return system_->fd;
}

bool CSerialPort::hasCancelEntry() const {
  return false;
}

void CSerialPort::Open(int portNumber, int baudRate) {
  const std::optional<std::string> path = DevicePathForPort(portNumber);
  if (!path) {
    Close();
    ThrowSerialException(ENOENT);
  }
  OpenDevice(*path, baudRate);
}

void CSerialPort::OpenDevice(const std::string& path, int baudRate) {
  Close();
  // Non-blocking, so that opening does not wait for a carrier; no O_CREAT, so
  // only an existing device opens.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowSerialException();

  // Exclusive use: the advisory lock stops other well-behaved programs and a
  // second open in this process, TIOCEXCL the opens that skip the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    ThrowSerialException(static_cast<std::uint32_t>(error));
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowSerialException(static_cast<std::uint32_t>(error));
  }
  system_->fd = fd;
  timeouts_ = kInitialTimeouts;
  lineRate_ = 0;
  system_->haveFoundSettings = SaveLineSettings(fd, system_->foundSettings) == 0;
  // From here on a failure leaves the port open, as the operator may still
  // want to see which step refused.
  lineRate_ = ApplyLineSettings(fd, baudRate, calls_);
}

void CSerialPort::Close() noexcept {
  const int handle = system_->fd;
  if (handle < 0) return;
  // The device is left as it was found: out of exclusive mode, which would
  // otherwise refuse every later open by an ordinary user while the device
  // lives on, and with the line settings it had (a terminal stays usable).
  // A device that has gone away fails these; that changes nothing here.
  if (system_->haveFoundSettings) RestoreLineSettings(handle, system_->foundSettings);
  ::ioctl(handle, TIOCNXCL);
  ::close(handle);
  system_->fd = -1;
  system_->haveFoundSettings = false;
  lineRate_ = 0;
}

void CSerialPort::RequireOpen() const {
  if (!IsOpen()) ThrowSerialException(EBADF);
}

void CSerialPort::SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
  RequireOpen();
  if (inputBytes == 0 || outputBytes == 0) ThrowSerialException(EINVAL);
}

SerialTimeouts CSerialPort::GetTimeouts() const {
  RequireOpen();
  return timeouts_;
}

void CSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  RequireOpen();
  timeouts_ = timeouts;
}

void CSerialPort::PurgeInput() {
  RequireOpen();
  const int handle = system_->fd;
  if (::tcflush(handle, TCIFLUSH) != 0) ThrowSerialException();
}

std::size_t CSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  RequireOpen();
  const int handle = system_->fd;
  const Clock::time_point start = Clock::now();
  const std::chrono::nanoseconds lineTime = LineTime(count, lineRate_);
  const std::uint64_t configuredMs = std::uint64_t{timeouts_.writeTotalTimeoutMultiplier} * count +
                                     timeouts_.writeTotalTimeoutConstant;
  // Without time-outs of its own a write to a line that never drains would
  // hold the window for ever; the block's line time and a margin bound it.
  const bool configured = configuredMs != 0;
  const Clock::time_point deadline =
      configured ? start + std::chrono::milliseconds(configuredMs)
                 : start + std::chrono::ceil<Clock::duration>(lineTime) + kDrainMargin;

  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(handle, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowSerialException();
    const short revents = WaitFor(handle, POLLOUT, MillisecondsUntil(deadline));
    if (revents == 0) {
      if (configured) return written;
      ThrowSerialException(ETIMEDOUT);
    }
    RaiseOnHangUp(revents);
  }
  try {
    WaitUntilSent(handle, lineRate_, deadline);
  } catch (CSerialException& e) {
    // The bytes went to the system; only their leaving the line is in doubt.
    e.bytesTaken = written;
    throw;
  }
  // A pseudo-terminal, and an adapter that buffers, report the queue empty at
  // once; the bytes still cannot leave faster than the line carries them.
  std::this_thread::sleep_until(start + lineTime);
  return written;
}

std::size_t CSerialPort::Read(std::uint8_t* buffer, std::size_t maximum) {
  RequireOpen();
  const int handle = system_->fd;
  const SerialTimeouts& t = timeouts_;
  const bool returnAtOnce = t.readIntervalTimeout == kMaxTimeout &&
                            t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0;
  const bool returnOnFirstByte = t.readIntervalTimeout == kMaxTimeout &&
                                 t.readTotalTimeoutMultiplier == kMaxTimeout &&
                                 t.readTotalTimeoutConstant != kMaxTimeout;
  std::optional<Clock::time_point> deadline;
  if (returnOnFirstByte) {
    deadline = Clock::now() + std::chrono::milliseconds(t.readTotalTimeoutConstant);
  } else if (!returnAtOnce &&
             (t.readTotalTimeoutMultiplier != 0 || t.readTotalTimeoutConstant != 0)) {
    deadline = Clock::now() +
               std::chrono::milliseconds(std::uint64_t{t.readTotalTimeoutMultiplier} * maximum +
                                         t.readTotalTimeoutConstant);
  }
  const bool intervalApplies = !returnAtOnce && !returnOnFirstByte && t.readIntervalTimeout != 0;

  std::size_t received = 0;
  while (received < maximum) {
    int waitMs;
    if (returnAtOnce || (returnOnFirstByte && received > 0)) {
      waitMs = 0;
    } else {
      waitMs = MillisecondsUntil(deadline);
      if (intervalApplies && received > 0) {
        const int interval = static_cast<int>(
            std::min<std::uint32_t>(t.readIntervalTimeout, std::numeric_limits<int>::max()));
        waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
      }
    }
    const short revents = WaitFor(handle, POLLIN, waitMs);
    RaiseOnHangUp(revents);
    if (!(revents & POLLIN)) break;
    const ssize_t n = ::read(handle, buffer + received, maximum - received);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ThrowSerialException();
    }
    // Input announced and none there: the line has hung up (a USB adapter
    // going away can say so in no other way).
    if (n == 0) ThrowSerialException(EIO);
    received += static_cast<std::size_t>(n);
  }
  return received;
}

bool CSerialPort::WaitForInput(Clock::time_point deadline) {
  RequireOpen();
  const int handle = system_->fd;
  // A hang-up counts as input: the Read that follows raises it.
  return WaitUntil(handle, POLLIN, deadline) != 0;
}

}  // namespace pelmar::transport
