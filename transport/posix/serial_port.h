#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/camera_port.h"
#include "transport/posix/line_speed.h"
#include "transport/prepare_for_exchanges.h"
#include "transport/serial_timeouts.h"

namespace pelmar::link {

// One serial device, opened exclusively with fixed line settings: the chosen
// speed, 8 data bits, no parity, one stop bit, no flow control. Every failing
// call but Close raises CSerialException with the system's error number.
class CSerialPort : public CameraPort {
 public:
  CSerialPort() = default;
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens the device that the port number names (see port_map.h).
  void Open(int portNumber, int baudRate);
  // Opens a device by path, for /dev/serial/by-id names and the like.
  void OpenDevice(const std::string& path, int baudRate);
  void Close() noexcept override;
  bool IsOpen() const override { return handle != kInvalidHandle; }

  // Linux drivers keep queues of their own fixed size; the sizes are checked
  // and otherwise accepted.
  void SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes);
  SerialTimeouts GetTimeouts() const;
  void SetTimeouts(const SerialTimeouts& timeouts);

  // Discards received input that has not been read; pending output stays.
  void PurgeInput() override;
  // Writes the whole block and returns once it has left the line, so that a
  // wait that follows starts after the last byte. Without write time-outs the
  // block's line time plus a margin bounds it (ETIMEDOUT); with them, a
  // time-out that ends the writing gives the count written so far.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // Reads up to `maximum` bytes under the time-outs; 0 when nothing arrived.
  // A device that has gone away raises instead of reading as "nothing".
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override;
  bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;

  int fileDescriptor() const { return handle; }
  // The speed the line runs at; 0 until settings were applied.
  std::uint32_t lineRate() const { return lineRate_; }

  // Time given to a line beyond a block's own line time before a write that
  // does not drain (output stopped, a wedged adapter) gives up.
  static constexpr std::chrono::milliseconds kDrainMargin{500};

 protected:
  // The rate the driver has set after the settings were applied. Drivers may
  // take a rate and set another; a pseudo-terminal takes any, hence virtual.
  virtual std::uint32_t EffectiveBaudRate() const;

 private:
  static constexpr int kInvalidHandle = -1;

  void RequireOpen() const;
  void ApplyLineSettings(int baudRate);
  void WaitUntilSent(std::chrono::steady_clock::time_point deadline);

  int handle = kInvalidHandle;
  // Until told otherwise a read returns at once: a port left open by a failed
  // "Open" (a refused speed) must not freeze the panel on its first read.
  static constexpr SerialTimeouts kInitialTimeouts{kMaxTimeout, 0, 0, 0, 0};
  SerialTimeouts timeouts_ = kInitialTimeouts;
  std::uint32_t lineRate_ = 0;
  // What the device was set to before Open, put back by Close.
  LineSettingsSnapshot foundSettings_;
  bool haveFoundSettings_ = false;
};

}  // namespace pelmar::link
