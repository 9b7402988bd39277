/*
 * Raises errno values and resolver codes as CSerialException, and interprets such codes.
 */
#include "transport/serial_exception.h"

#include <netdb.h>

#include <cerrno>
#include <string>

namespace pelmar::transport {

std::string ResolverErrorText(std::uint32_t code) {
  return ::gai_strerror(static_cast<int>(code));
}

bool DeviceGone(const CSerialException& error) {
  // Resolver codes are numbered apart from errno, so the comparisons below would mean nothing for
  // them.
  if (error.source != ErrorSource::System) return false;
  // A hang-up on the line is raised as EIO too.
  return error.errorCode == EIO || error.errorCode == ENXIO || error.errorCode == ENODEV;
}

void ThrowSerialException(std::uint32_t code) {
  // Zero takes errno, so nothing that may change it can come between the failed call and this.
  if (code == 0) code = static_cast<std::uint32_t>(errno);
  throw CSerialException(code);
}

void ThrowPortNotOpen() {
  ThrowSerialException(EBADF);
}

void ThrowResolverException(int code) {
  throw CSerialException(static_cast<std::uint32_t>(code), ErrorSource::Resolver);
}

}  // namespace pelmar::transport
