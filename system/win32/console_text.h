#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <streambuf>
#include <string_view>

namespace pelmar::system {

// A stream buffer that hands UTF-8 text to a console as UTF-16, whole
// characters at a time: a character split across two writes waits for its
// rest. `write` stands for WriteConsoleW, so that a test can see the calls.
class ConsoleTextBuffer : public std::streambuf {
 public:
  using Writer = std::function<void(std::wstring_view)>;
  explicit ConsoleTextBuffer(Writer write) : write_(std::move(write)) {
    setp(bytes_.data(), bytes_.data() + bytes_.size());
  }
  ~ConsoleTextBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Hands over every whole character waiting; keeps a cut one.
  void Pass();

  Writer write_;
  std::array<char, 1024> bytes_{};
};

// Writes to the console `handle` with WriteConsoleW.
ConsoleTextBuffer::Writer ConsoleWriter(HANDLE handle);

}  // namespace pelmar::system
