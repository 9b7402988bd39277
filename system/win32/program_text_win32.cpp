#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <iostream>

#include "system/program_text.h"
#include "system/win32/console_text.h"
#include "system/win32/wide_text.h"

namespace pelmar::system {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void ConsoleTextBuffer::Pass() {
  const std::string_view waiting(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The last lead byte whose character the buffer has not seen whole stays.
  std::size_t whole = waiting.size();
  for (std::size_t back = 1; back <= 3 && back <= waiting.size(); ++back) {
    const auto byte = static_cast<unsigned char>(waiting[waiting.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) whole = waiting.size() - back;
    break;
  }
  if (whole > 0) write_(WideFromUtf8(waiting.substr(0, whole)));
  const std::size_t kept = waiting.size() - whole;
  std::copy(waiting.begin() + static_cast<std::ptrdiff_t>(whole), waiting.end(), bytes_.begin());
  setp(bytes_.data(), bytes_.data() + bytes_.size());
  pbump(static_cast<int>(kept));
}

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c) {
  Pass();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ConsoleTextBuffer::sync() {
  Pass();
  return 0;
}

ConsoleTextBuffer::Writer ConsoleWriter(HANDLE handle) {
  return [handle](std::wstring_view text) {
    DWORD written = 0;
    ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
}

namespace {

// Puts a console buffer under `stream` when `handle` is a console.
void ShowOnConsole(std::ostream& stream, DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
    return;  // a file or a pipe: UTF-8 bytes, as on Linux
  }
  // Never freed: the standard streams flush into it as the program ends,
  // after every object of the program's own has gone.
  stream.rdbuf(new ConsoleTextBuffer(ConsoleWriter(handle)));
}

}  // namespace

void ShowUtf8OnConsoles() {
  ShowOnConsole(std::cout, STD_OUTPUT_HANDLE);
  ShowOnConsole(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace pelmar::system
