#pragma once

#include <string>
#include <vector>

namespace pelmar::system {

// A command-line program's words in and out, in UTF-8 on every system, so
// that paths and system texts compare between Linux and Windows logs.

// The program's name as it was started, then its arguments. Windows hands
// main() its arguments in the system's 8-bit code page, which cannot spell
// every file name; they are read from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error that go to a console show UTF-8 as the text it
// is (Windows' console would show the bytes in its own code page); to a
// file or a pipe they stay UTF-8 bytes. Call once, before any output.
void ShowUtf8OnConsoles();

}  // namespace pelmar::system
