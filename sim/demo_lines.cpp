#include "sim/demo.h"

namespace pelmar::sim {

std::string DemoStartLines(const std::string& loadedCommandFile, const Demo& demo) {
  std::string lines;
  // The file-name box is filled only once the file has opened; a failed
  // load has had its message box.
  if (!loadedCommandFile.empty()) lines += "pelmar: demo commands from " + loadedCommandFile + "\n";
  lines += "pelmar: demo network camera at " + demo.NetworkCamera() + "\n";
  return lines;
}

}  // namespace pelmar::sim
