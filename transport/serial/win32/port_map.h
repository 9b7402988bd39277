#pragma once

#include <cstdint>
#include <vector>

namespace pelmar::transport {

inline constexpr int kLastComPort = 255;

// Asks for a port's default configuration by name ("COM3") into `record` of
// `size` bytes, as GetDefaultCommConfigA does: nonzero when the port exists
// and its configuration fits. Tests stand in for the system's answers, which
// Wine does not give faithfully.
using CommConfigQuery = int (*)(const char* name, void* record, std::uint32_t* size);

// GetDefaultCommConfigA itself.
int SystemCommConfigQuery(const char* name, void* record, std::uint32_t* size);

// Whether COMn exists: its default configuration is read into one standard
// 52-byte record. A port whose driver adds data of its own does not fit and
// is not listed; its number can still be typed. No port is opened.
bool IsPortPresent(int portNumber, CommConfigQuery query = SystemCommConfigQuery);

// The numbers of all present ports from COM1 to COM255, ascending.
std::vector<int> ListPresentPorts(CommConfigQuery query = SystemCommConfigQuery);

}  // namespace pelmar::transport
