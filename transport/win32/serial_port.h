#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "transport/camera_port.h"
#include "transport/prepare_for_exchanges.h"
#include "transport/serial_timeouts.h"

namespace pelmar::link {

struct CommCalls;  // transport/win32/comm_calls.h
// The system's own calls.
const CommCalls& SystemCommCalls();

// One serial device, \\.\COMn, opened exclusively with fixed line settings:
// the chosen speed, 8 data bits, no parity, one stop bit, no flow control.
// Every failing call but Close raises CSerialException with GetLastError's
// code.
class CSerialPort : public CameraPort {
 public:
  explicit CSerialPort(const CommCalls& calls = SystemCommCalls());
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens COM1 to COM255; another number raises ERROR_FILE_NOT_FOUND.
  void Open(int portNumber, int baudRate);
  void Close() noexcept override;
  bool IsOpen() const override;

  // Recommends the driver's queue sizes.
  void SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes);
  // The write time-outs are the ones last set, or those Open found.
  SerialTimeouts GetTimeouts() const;
  void SetTimeouts(const SerialTimeouts& timeouts);

  // Discards received input that has not been read; pending output stays.
  void PurgeInput() override;
  // Writes the whole block and returns once it has left the line, so that a
  // wait that follows starts after the last byte. Without write time-outs the
  // block's line time plus kDrainMargin bounds it (ERROR_TIMEOUT); with them,
  // a time-out that ends the writing gives the count written so far.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // Reads up to `maximum` bytes under the time-outs; 0 when nothing arrived.
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override;
  // Looks at the driver's receive queue (ClearCommError) each millisecond
  // until a byte waits there or the deadline has passed.
  bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;

  // The speed the line runs at; 0 until settings were applied.
  std::uint32_t lineRate() const { return lineRate_; }
  // Whether the system has the entry that cancels pending I/O. Nothing here
  // does asynchronous I/O; the entry is only looked up.
  bool hasCancelEntry() const { return cancelEntry_ != nullptr; }

  // Time given to a line beyond a block's own line time before a write that
  // does not drain (output stopped, a wedged adapter) gives up.
  static constexpr std::chrono::milliseconds kDrainMargin{500};

 private:
  void RequireOpen() const;
  void ApplyTimeouts();

  const CommCalls& calls_;
  void* handle;  // INVALID_HANDLE_VALUE while closed
  void* event = nullptr;
  void* systemLibrary_ = nullptr;
  void* cancelEntry_ = nullptr;

  // Until told otherwise a read returns at once: a port left open by a failed
  // "Open" (a refused speed) must not freeze the panel on its first read.
  static constexpr SerialTimeouts kInitialTimeouts{kMaxTimeout, 0, 0, 0, 0};
  SerialTimeouts timeouts_ = kInitialTimeouts;
  std::uint32_t lineRate_ = 0;
  // What the device was set to before Open, put back by Close: its DCB and
  // its COMMTIMEOUTS, kept as bytes so that this header names no system type.
  alignas(8) std::array<unsigned char, 32> foundState_{};
  bool haveFoundState_ = false;
  SerialTimeouts foundTimeouts_;
  bool haveFoundTimeouts_ = false;
};

}  // namespace pelmar::link
