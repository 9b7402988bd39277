/*
 * Turns a failure caught by RunAction into one error box, with a general sentence to fall back on.
 */
#include "panel/action_boundary.h"

#include <array>

namespace pelmar::panel {

void ReportActionFailure(model::MessageSink& messages,
                         const transport::CSerialException* serialError) {
  std::array<char, kErrorTextCapacity> text{};
  // A serial error that cannot describe itself also gets the general sentence.
  const bool described = serialError && serialError->DescribeError(text.data(), text.size());
  messages.ShowMessage(described ? std::string_view(text.data()) : "Internal application error.",
                       std::nullopt, model::MessageIcon::Error);
}

}  // namespace pelmar::panel
