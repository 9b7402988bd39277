#pragma once

#include <cstdint>
#include <functional>

#include "transport/serial_exception.h"

namespace pelmar::testing {

// The error code of the CSerialException `action` throws; 0: it threw none.
inline std::uint32_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const transport::CSerialException& e) {
    return e.errorCode;
  }
  return 0;
}

}  // namespace pelmar::testing
