#include <windows.h>

#include <memory>
#include <string>

#include "sim/demo_line.h"

namespace pelmar::sim {

// Windows has no pseudo-terminal: the demo's network camera is the one opened.
std::unique_ptr<DemoLine> StartDemoLine() {
  return nullptr;
}

// The example lies beside the program, installed or unpacked.
std::string ExampleCommandFile() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + "ptz-camera.csv";
}

}  // namespace pelmar::sim
