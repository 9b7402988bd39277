#pragma once

#include <cstdint>

namespace pelmar::link {

// Speeds without a termios constant (14400, for one) go through the Linux
// termios2 interface. Both give 0 or an errno.
int SetArbitrarySpeed(int fd, std::uint32_t bitsPerSecond);
int GetOutputSpeed(int fd, std::uint32_t& bitsPerSecond);

}  // namespace pelmar::link
