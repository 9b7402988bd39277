#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace pelmar::transport {

// Whose numbering an error code follows: the system's error numbers, or the
// name resolver's own codes (EAI_*), which overlap them.
enum class ErrorSource : std::uint8_t { System, Resolver };

// Raised by every failing port call, serial or network. It carries the error
// code of the call that failed; the operator sees the system's (or the
// resolver's) text for it.
class CSerialException : public std::exception {
 public:
  explicit CSerialException(std::uint32_t code, ErrorSource from = ErrorSource::System)
      : errorCode(code), source(from) {}

  // Copies the system's text for errorCode into buffer, cut to capacity and
  // always terminated. False, with an empty buffer, where the system has none.
  bool DescribeError(char* buffer, std::size_t capacity, unsigned* helpContext = nullptr) const;

  const char* what() const noexcept override { return "serial port error"; }

  std::uint32_t errorCode;
  ErrorSource source;
  // For a write: the bytes the system had taken when the call failed (a
  // drain that failed after the write itself went through).
  std::size_t bytesTaken = 0;
};

// Whether a serial port's failure says that its device has gone away (a USB
// adapter pulled out, a device powered off), by the codes each system gives
// for that: every later call on the same handle fails the same way.
bool DeviceGone(const CSerialException& error);

// Raises CSerialException with `code`, or with errno when code is 0. Call it
// right after the failing system call, before anything can overwrite errno.
[[noreturn]] void ThrowSerialException(std::uint32_t code = 0);
// Raises CSerialException with the system's code for a call on a port that
// is not open (EBADF, ERROR_INVALID_HANDLE).
[[noreturn]] void ThrowPortNotOpen();
// Raises CSerialException with a code of getaddrinfo (EAI_NONAME...).
[[noreturn]] void ThrowResolverException(int code);

// The resolver's words for one of its failure codes, which each system
// numbers in its own way; empty where it has none.
std::string ResolverErrorText(std::uint32_t code);

}  // namespace pelmar::transport
