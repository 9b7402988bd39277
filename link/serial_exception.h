#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace pelmar::link {

// Raised by every failing serial port call. It carries the system's error
// number of the call that failed; the operator sees the system's text for it.
class CSerialException : public std::exception {
 public:
  explicit CSerialException(std::uint32_t code) : errorCode(code) {}

  // Copies the system's text for errorCode into buffer, cut to capacity and
  // always terminated. False, with an empty buffer, where the system has none.
  bool DescribeError(char* buffer, std::size_t capacity, unsigned* helpContext = nullptr) const;

  const char* what() const noexcept override { return "serial port error"; }

  std::uint32_t errorCode;
};

// Raises CSerialException with `code`, or with errno when code is 0. Call it
// right after the failing system call, before anything can overwrite errno.
[[noreturn]] void ThrowSerialException(std::uint32_t code = 0);

}  // namespace pelmar::link
