#pragma once

#include "transport/serial/serial_timeouts.h"

namespace pelmar::transport {

// Prepares an open serial port, of either platform, for the camera link's
// exchange pattern: 128-byte queues and reads that return at once with what
// has arrived. The write time-outs stay as they were.
template <typename SerialPort>
void PrepareForExchanges(SerialPort& port) {
  port.SetQueueSizes(128, 128);
  SerialTimeouts timeouts = port.GetTimeouts();
  timeouts.readIntervalTimeout = kMaxTimeout;
  timeouts.readTotalTimeoutMultiplier = 0;
  timeouts.readTotalTimeoutConstant = 0;
  port.SetTimeouts(timeouts);
}

}  // namespace pelmar::transport
