#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transport/camera_port.h"
#include "transport/serial/prepare_for_exchanges.h"
#include "transport/serial/serial_timeouts.h"

namespace pelmar::transport {

// The system calls a serial port makes, as a table that a test can fill
// with calls of its own to play a driver the machine does not have (one that
// refuses a rate, one that another program holds). Each system declares its
// table in its own folder (transport/serial/posix/serial_calls.h,
// transport/serial/win32/serial_calls.h).
struct SerialCalls;
// The system's own calls.
const SerialCalls& SystemSerialCalls();

// One serial device, opened exclusively with fixed line settings: the chosen
// speed, 8 data bits, no parity, one stop bit, no flow control. Every failing
// call but Close raises CSerialException with the system's error code (errno,
// GetLastError). One declaration for every system; what each system keeps
// and calls sits in its own implementation file.
class CSerialPort : public CameraPort {
 public:
  explicit CSerialPort(const SerialCalls& calls = SystemSerialCalls());
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens the device that the port number names: \\.\COMn on Windows (any
  // n: the system says whether it names a port), the port table's device
  // elsewhere (see transport/serial/posix/port_map.h).
  void Open(int portNumber, int baudRate);
  // Opens a device by its name, for /dev/serial/by-id paths and the like.
  void OpenDevice(const std::string& path, int baudRate);
  void Close() noexcept override;
  bool IsOpen() const override;

  // Recommends the driver's queue sizes; a driver whose queues have a size
  // of their own (Linux) has the sizes checked and otherwise accepted.
  void SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes);
  // The write time-outs are the ones last set.
  SerialTimeouts GetTimeouts() const;
  void SetTimeouts(const SerialTimeouts& timeouts);

  // Discards received input that has not been read; pending output stays.
  void PurgeInput() override;
  // Writes the whole block and returns once it has left the line, so that a
  // wait that follows starts after the last byte. Without write time-outs the
  // block's line time plus kDrainMargin bounds it (the system's time-out
  // error); with them, a time-out that ends the writing gives the count
  // written so far.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // Reads up to `maximum` bytes under the time-outs; 0 when nothing arrived.
  // A device that has gone away raises instead of reading as "nothing".
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override;
  bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;

  // The speed the line runs at; 0 until settings were applied.
  std::uint32_t lineRate() const { return lineRate_; }
  // The system's own handle of the open device (a descriptor, a HANDLE),
  // for code of that system; -1 while closed.
  std::intptr_t systemHandle() const;
  std::optional<std::intptr_t> ShareableLine() const override {
    if (!IsOpen()) return std::nullopt;
    return systemHandle();
  }
  // Whether the system has an entry that cancels pending I/O (Windows'
  // CancelIo, looked up once). Nothing here does asynchronous I/O.
  bool hasCancelEntry() const;

  // Time given to a line beyond a block's own line time before a write that
  // does not drain (output stopped, a wedged adapter) gives up.
  static constexpr std::chrono::milliseconds kDrainMargin{500};

 private:
  // The system's handles and what Open found on the device, put back by
  // Close; defined beside the system's calls.
  struct SystemState;

  void RequireOpen() const;

  const SerialCalls& calls_;
  std::unique_ptr<SystemState> system_;
  // Until told otherwise a read returns at once: a port left open by a failed
  // "Open" (a refused speed) must not freeze the panel on its first read.
  static constexpr SerialTimeouts kInitialTimeouts{kMaxTimeout, 0, 0, 0, 0};
  SerialTimeouts timeouts_ = kInitialTimeouts;
  std::uint32_t lineRate_ = 0;
};

}  // namespace pelmar::transport
