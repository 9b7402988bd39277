#include <windows.h>

#include <memory>
#include <string>

#include "sim/demo_line.h"
#include "system/win32/wide_text.h"

namespace pelmar::sim {

// Windows has no pseudo-terminal: the demo's network camera is the one opened.
std::unique_ptr<DemoLine> StartDemoLine() {
  return nullptr;
}

// The example lies beside the program, installed or unpacked, in a folder
// whose name may be in any script.
std::string ExampleCommandFile() {
  wchar_t path[32768] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  std::string folder = system::Utf8FromWide({path, length});
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + "ptz-camera.csv";
}

}  // namespace pelmar::sim
