#pragma once

#include <array>
#include <cstdint>

namespace pelmar::transport {

// Speeds without a termios constant (14400, for one) go through the Linux
// termios2 interface. All give 0 or an errno.
int SetArbitrarySpeed(int fd, std::uint32_t bitsPerSecond);
// The rate the driver actually runs the line at, which may differ from the
// rate asked for when the hardware cannot divide its clock to it.
int GetOutputSpeed(int fd, std::uint32_t& bitsPerSecond);

// A device's whole line settings, speeds included, as the kernel keeps them.
// Opaque here because the kernel's record cannot be named beside <termios.h>.
struct LineSettingsSnapshot {
  alignas(8) std::array<unsigned char, 64> bytes{};
};
int SaveLineSettings(int fd, LineSettingsSnapshot& snapshot);
int RestoreLineSettings(int fd, const LineSettingsSnapshot& snapshot);

}  // namespace pelmar::transport
