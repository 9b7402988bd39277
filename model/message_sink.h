#pragma once

#include <optional>
#include <string_view>

namespace pelmar::model {

// The icons a message box may carry. "Warning" is the exclamation mark;
// "Information" an i, for a result that is no fault.
enum class MessageIcon { None, Error, Warning, Information };

// A box without a caption of its own carries the application's name.
using Caption = std::optional<std::string_view>;

inline constexpr std::string_view kErrorCaption = "Error";

// A modal message box with a single OK button: the call returns once the
// operator has dismissed it.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ShowMessage(std::string_view text, Caption caption, MessageIcon icon) = 0;
};

}  // namespace pelmar::model
