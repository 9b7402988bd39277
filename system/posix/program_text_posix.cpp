#include "system/program_text.h"

namespace pelmar::system {

// Linux hands over the bytes as they were typed, and a terminal shows UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void ShowUtf8OnConsoles() {}

}  // namespace pelmar::system
