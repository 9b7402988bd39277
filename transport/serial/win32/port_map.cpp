/*
 * Finds the COM ports by asking, number by number, for a default configuration through a
 * replaceable query.
 */
#include "transport/serial/win32/port_map.h"

#include <windows.h>

#include <cstdio>

namespace pelmar::transport {

static_assert(sizeof(COMMCONFIG) == 52, "one standard configuration record");

int SystemCommConfigQuery(const char* name, void* record, std::uint32_t* size) {
  // DWORD is unsigned long, a different type from std::uint32_t, so the size goes through a copy,
  // handed back even on failure.
  DWORD systemSize = *size;
  const BOOL found = ::GetDefaultCommConfigA(name, static_cast<COMMCONFIG*>(record), &systemSize);
  *size = systemSize;
  return found;
}

bool IsPortPresent(int portNumber, CommConfigQuery query) {
  if (portNumber < 1 || portNumber > kLastComPort) return false;
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", portNumber);
  COMMCONFIG record{};
  record.dwSize = sizeof record;
  // Set afresh for each port, as the query may overwrite it.
  std::uint32_t size = sizeof record;
  return query(name, &record, &size) != 0;
}

std::vector<int> ListPresentPorts(CommConfigQuery query) {
  std::vector<int> present;
  for (int n = 1; n <= kLastComPort; ++n) {
    if (IsPortPresent(n, query)) present.push_back(n);
  }
  return present;
}

}  // namespace pelmar::transport
