#include "transport/serial/serial_port.h"

#include <windows.h>

#include <timeapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "transport/line_time.h"
#include "transport/serial/win32/serial_calls.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

using Clock = std::chrono::steady_clock;

COMMTIMEOUTS ToSystem(const SerialTimeouts& t) {
  return COMMTIMEOUTS{t.readIntervalTimeout, t.readTotalTimeoutMultiplier,
                      t.readTotalTimeoutConstant, t.writeTotalTimeoutMultiplier,
                      t.writeTotalTimeoutConstant};
}

SerialTimeouts FromSystem(const COMMTIMEOUTS& t) {
  return SerialTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                        t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                        t.WriteTotalTimeoutConstant};
}

bool HasWriteTimeouts(const SerialTimeouts& t) {
  return t.writeTotalTimeoutMultiplier != 0 || t.writeTotalTimeoutConstant != 0;
}

// Windows' sleeps end on its timer tick, 15.6 ms unless a program asks for
// a finer one; while a reply is awaited the tick is asked to be 1 ms, so
// that a look each millisecond is one.
class FineTimerTick {
 public:
  FineTimerTick() : raised_(::timeBeginPeriod(1) == TIMERR_NOERROR) {}
  ~FineTimerTick() {
    if (raised_) ::timeEndPeriod(1);
  }
  FineTimerTick(const FineTimerTick&) = delete;
  FineTimerTick& operator=(const FineTimerTick&) = delete;

 private:
  bool raised_;
};

// Without write time-outs of its own a write to a line that never drains
// would hold the window for ever; the driver is given the line time of each
// byte, rounded up to whole milliseconds, plus the margin.
void ApplyTimeouts(const SerialCalls& calls, HANDLE handle, const SerialTimeouts& timeouts,
                   std::uint32_t lineRate) {
  SerialTimeouts applied = timeouts;
  if (!HasWriteTimeouts(applied)) {
    const std::uint32_t rate = lineRate != 0 ? lineRate : 1200;
    applied.writeTotalTimeoutMultiplier =
        static_cast<std::uint32_t>((kBitsPerByte * 1000 + rate - 1) / rate);
    applied.writeTotalTimeoutConstant =
        static_cast<std::uint32_t>(CSerialPort::kDrainMargin.count());
  }
  COMMTIMEOUTS system = ToSystem(applied);
  if (!calls.setCommTimeouts(handle, &system)) ThrowSerialException();
}

}  // namespace

struct CSerialPort::SystemState {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  HMODULE systemLibrary = nullptr;
  FARPROC cancelEntry = nullptr;
  // What the device was set to before Open, put back by Close.
  DCB foundState{};
  bool haveFoundState = false;
  SerialTimeouts foundTimeouts;
  bool haveFoundTimeouts = false;
};

const SerialCalls& SystemSerialCalls() {
  static const SerialCalls calls;
  return calls;
}

CSerialPort::CSerialPort(const SerialCalls& calls)
    : calls_(calls), system_(std::make_unique<SystemState>()) {
  system_->systemLibrary = ::GetModuleHandleA("KERNEL32.DLL");
  if (system_->systemLibrary != nullptr) {
    system_->cancelEntry = ::GetProcAddress(system_->systemLibrary, "CancelIo");
  }
}

CSerialPort::~CSerialPort() {
  Close();
}

bool CSerialPort::IsOpen() const {
  return system_->handle != INVALID_HANDLE_VALUE;
}

std::intptr_t CSerialPort::systemHandle() const {
  return IsOpen() ? reinterpret_cast<std::intptr_t>(system_->handle) : -1;
}

bool CSerialPort::hasCancelEntry() const {
  return system_->cancelEntry != nullptr;
}

void CSerialPort::Open(int portNumber, int baudRate) {
  Close();
  // Windows numbers ports beyond COM255: any number goes to the system,
  // which says whether it names a port.
  char name[24];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", portNumber);
  OpenDevice(name, baudRate);
}

void CSerialPort::OpenDevice(const std::string& path, int baudRate) {
  Close();
  // No sharing: Windows refuses the port to every other program while it is open.
  const HANDLE opened = calls_.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) ThrowSerialException();
  system_->handle = opened;
  const HANDLE created = calls_.createEvent(nullptr, TRUE, FALSE, nullptr);
  if (created == nullptr) {
    const DWORD error = ::GetLastError();
    Close();
    ThrowSerialException(error);
  }
  system_->event = created;
  timeouts_ = kInitialTimeouts;
  lineRate_ = 0;
  // From here on a failure leaves the port open, as the operator may still
  // want to see which step refused.
  DCB settings{};
  settings.DCBlength = sizeof settings;
  if (!calls_.getCommState(opened, &settings)) ThrowSerialException();
  system_->foundState = settings;
  system_->haveFoundState = true;
  COMMTIMEOUTS found{};
  if (!calls_.getCommTimeouts(opened, &found)) ThrowSerialException();
  system_->foundTimeouts = FromSystem(found);
  system_->haveFoundTimeouts = true;
  ApplyTimeouts(calls_, opened, timeouts_, lineRate_);

  if (baudRate <= 0) ThrowSerialException(ERROR_INVALID_PARAMETER);
  settings.BaudRate = static_cast<DWORD>(baudRate);
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fDsrSensitivity = FALSE;
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  if (!calls_.setCommState(opened, &settings)) ThrowSerialException();
  lineRate_ = static_cast<std::uint32_t>(baudRate);
  // The bound on a write follows the line's speed.
  ApplyTimeouts(calls_, opened, timeouts_, lineRate_);
}

void CSerialPort::Close() noexcept {
  if (IsOpen()) {
    // The device is left as it was found, for the next program that opens it.
    // A device that has gone away fails these; that changes nothing here.
    const HANDLE open = system_->handle;
    if (system_->haveFoundState) calls_.setCommState(open, &system_->foundState);
    if (system_->haveFoundTimeouts) {
      COMMTIMEOUTS found = ToSystem(system_->foundTimeouts);
      calls_.setCommTimeouts(open, &found);
    }
    calls_.closeHandle(open);
    system_->handle = INVALID_HANDLE_VALUE;
  }
  if (system_->event != nullptr) {
    calls_.closeHandle(system_->event);
    system_->event = nullptr;
  }
  system_->haveFoundState = false;
  system_->haveFoundTimeouts = false;
  lineRate_ = 0;
}

void CSerialPort::RequireOpen() const {
  if (!IsOpen()) ThrowPortNotOpen();
}

void CSerialPort::SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
  RequireOpen();
  if (!calls_.setupComm(system_->handle, inputBytes, outputBytes)) ThrowSerialException();
}

SerialTimeouts CSerialPort::GetTimeouts() const {
  RequireOpen();
  COMMTIMEOUTS current{};
  if (!calls_.getCommTimeouts(system_->handle, &current)) ThrowSerialException();
  SerialTimeouts timeouts = FromSystem(current);
  // The driver may hold the bound this class puts on writes, not the caller's.
  timeouts.writeTotalTimeoutMultiplier = timeouts_.writeTotalTimeoutMultiplier;
  timeouts.writeTotalTimeoutConstant = timeouts_.writeTotalTimeoutConstant;
  return timeouts;
}

void CSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  RequireOpen();
  timeouts_ = timeouts;
  ApplyTimeouts(calls_, system_->handle, timeouts_, lineRate_);
}

void CSerialPort::PurgeInput() {
  RequireOpen();
  if (!calls_.purgeComm(system_->handle, PURGE_RXCLEAR)) ThrowSerialException();
}

std::size_t CSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  RequireOpen();
  const Clock::time_point start = Clock::now();
  const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD written = 0;
  if (!calls_.writeFile(system_->handle, bytes, asked, &written, nullptr)) {
    ThrowSerialException();
  }
  // A write time-out ends a synchronous write with what has gone.
  if (written < asked) {
    if (HasWriteTimeouts(timeouts_)) return written;
    ThrowSerialException(ERROR_TIMEOUT);
  }
  // The driver gives the write back once the bytes are in the transmitter, and
  // an adapter that buffers at once; the bytes still cannot leave faster than
  // the line carries them.
  // Windows' sleeps run on its timer tick and may end a little before the
  // steady clock says they should.
  const Clock::time_point sent =
      start + std::chrono::ceil<Clock::duration>(LineTime(written, lineRate_));
  while (Clock::now() < sent) std::this_thread::sleep_until(sent);
  return written;
}

bool CSerialPort::WaitForInput(Clock::time_point deadline) {
  RequireOpen();
  const FineTimerTick tick;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!calls_.clearCommError(system_->handle, &errors, &status)) ThrowSerialException();
    if (status.cbInQue > 0) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Without an overlapped handle there is no waiting on the driver itself;
    // a millisecond's look stays well inside the line time of one byte at
    // the speeds cameras run at.
    std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(1)));
  }
}

std::size_t CSerialPort::Read(std::uint8_t* buffer, std::size_t maximum) {
  RequireOpen();
  const DWORD asked = maximum > MAXDWORD ? MAXDWORD : static_cast<DWORD>(maximum);
  DWORD got = 0;
  if (!calls_.readFile(system_->handle, buffer, asked, &got, nullptr)) ThrowSerialException();
  return got;
}

}  // namespace pelmar::transport
