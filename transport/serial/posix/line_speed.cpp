// Kept apart from the rest of the port code: <asm/termbits.h> and the C
// library's <termios.h> define the same names and cannot share a file.
#include "transport/serial/posix/line_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>

// C linkage makes this the C library's ioctl, which reports failure through errno, as the
// functions below rely on.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace pelmar::transport {

// Saving and restoring copy a whole termios2, so a larger kernel record would overrun the
// snapshot; this stops the build instead.
static_assert(sizeof(struct termios2) <= sizeof(LineSettingsSnapshot::bytes));

int SetArbitrarySpeed(int fd, std::uint32_t bitsPerSecond) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  // The input rate has its own field, IBSHIFT bits higher. Bits left in either field would combine
  // with BOTHER into another rate code, and the numeric speeds would not be used.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = bitsPerSecond;
  settings.c_ospeed = bitsPerSecond;
  if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

int GetOutputSpeed(int fd, std::uint32_t& bitsPerSecond) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  bitsPerSecond = settings.c_ospeed;
  return 0;
}

int SaveLineSettings(int fd, LineSettingsSnapshot& snapshot) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  std::memcpy(snapshot.bytes.data(), &settings, sizeof settings);
  return 0;
}

// The snapshot must come from a SaveLineSettings that gave 0.
int RestoreLineSettings(int fd, const LineSettingsSnapshot& snapshot) {
  struct termios2 settings {};
  std::memcpy(&settings, snapshot.bytes.data(), sizeof settings);
  if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

}  // namespace pelmar::transport
