/*
 * Cuts the running executable's path down to its bare file name; a failed path query gives an
 * empty string.
 */
#include "ui/win32/application_name.h"

#include <windows.h>

#include <array>
#include <string_view>

namespace pelmar::win32 {

std::string ApplicationName() {
  std::array<char, MAX_PATH> path{};
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::string_view name(path.data(), length);
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // The last dot cuts: "a.b.exe" gives "a.b", while ".exe" stays whole.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  return std::string(name);
}

}  // namespace pelmar::win32
