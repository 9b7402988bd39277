#include "model/line_reader.h"

#include <cstring>
#include <optional>

namespace pelmar::model {

bool LineReader::Refill() {
  const std::optional<std::size_t> n = source_.Read(buffer_.data(), buffer_.size());
  if (!n) return false;
  begin_ = 0;
  end_ = *n;
  atEnd_ = *n == 0;
  return true;
}

LineReader::Status LineReader::Next(char* out, std::size_t capacity, std::size_t& length,
                                    bool& overflow) {
  length = 0;
  overflow = false;
  bool sawAnything = false;
  // One byte beyond the capacity is kept so that a carriage return right at
  // the limit can still be dropped before the line is judged too long.
  bool pendingCr = false;
  for (;;) {
    if (begin_ == end_) {
      if (atEnd_) return sawAnything ? Status::Line : Status::End;
      if (!Refill()) return Status::Error;
      if (atEnd_) {
        if (pendingCr) {  // a lone CR at the end of the file belongs to the line
          if (length < capacity)
            out[length++] = '\r';
          else
            overflow = true;
        }
        return sawAnything ? Status::Line : Status::End;
      }
    }
    sawAnything = true;
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    const std::size_t chunk =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
    std::size_t take = chunk;
    if (take > 0) {
      if (pendingCr) {
        if (length < capacity)
          out[length++] = '\r';
        else
          overflow = true;
        pendingCr = false;
      }
      if (start[take - 1] == '\r') {
        pendingCr = true;
        --take;
      }
      const std::size_t room = capacity - length;
      const std::size_t copied = take < room ? take : room;
      std::memcpy(out + length, start, copied);
      length += copied;
      if (copied < take) overflow = true;
    }
    begin_ += chunk;
    if (lf) {
      ++begin_;  // the line feed itself; a pending CR in front of it is dropped
      return Status::Line;
    }
  }
}

}  // namespace pelmar::model
