#pragma once

#include <array>
#include <cstddef>

#include "model/file_source.h"

namespace pelmar::model {

// Reads a text file line by line through one fixed buffer. A line longer than
// the caller's capacity keeps its head and reports the overflow; the rest is
// skipped, so memory does not grow with the length of a line.
class LineReader {
 public:
  enum class Status { Line, End, Error };

  explicit LineReader(FileSource& source) : source_(source) {}

  // On Line: `length` bytes of the line (without its line end, a carriage
  // return before the line feed dropped) are in `out`; `overflow` tells that
  // the line held more than `capacity` bytes. On Error: the source tells why.
  Status Next(char* out, std::size_t capacity, std::size_t& length, bool& overflow);

 private:
  bool Refill();

  FileSource& source_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

}  // namespace pelmar::model
