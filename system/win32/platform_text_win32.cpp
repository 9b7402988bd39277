#include <windows.h>

#include "system/platform_text.h"

namespace pelmar::system {
namespace {

// GetVersionEx answers what the program's manifest claims to know of, not
// the system's own version; ntdll's RtlGetVersion tells the truth.
std::string VersionText() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return {};
  const auto getVersion =
      reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!getVersion || getVersion(&version) != 0) return {};
  return ' ' + std::to_string(version.dwMajorVersion) + '.' +
         std::to_string(version.dwMinorVersion) + '.' + std::to_string(version.dwBuildNumber);
}

// Wine says so through an export of its own ntdll, which Windows lacks.
std::string WineText() {
  using WineVersion = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto wineVersion = ntdll ? reinterpret_cast<WineVersion>(reinterpret_cast<void*>(
                                       GetProcAddress(ntdll, "wine_get_version")))
                                 : nullptr;
  return wineVersion ? std::string(" (Wine ") + wineVersion() + ')' : std::string();
}

}  // namespace

std::string PlatformText() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  const char* machine = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? " x64"
                        : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? " ARM64"
                        : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? " x86"
                                                                                      : "";
  return "Windows" + VersionText() + machine + WineText();
}

}  // namespace pelmar::system
