/*
 * Turns a caught error's code into text in the caller's buffer, looked up by the code's source.
 */
#include "transport/serial_exception.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/text_encoding.h"
#include "system/system_error_text.h"

namespace pelmar::transport {

bool CSerialException::DescribeError(char* buffer, std::size_t capacity,
                                     unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (buffer == nullptr || capacity == 0) return false;
  const std::string text = source == ErrorSource::Resolver ? ResolverErrorText(errorCode)
                                                           : system::SystemErrorText(errorCode);
  // One byte is kept for the terminator: capacity 16 leaves 15 for text. The check for 0 above
  // keeps the subtraction from wrapping.
  const std::size_t length = model::Utf8CutLength(text, capacity - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return !text.empty();
}

}  // namespace pelmar::transport
