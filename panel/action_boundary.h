#pragma once

#include <exception>
#include <utility>

#include "model/message_sink.h"
#include "transport/serial_exception.h"

namespace pelmar::panel {

inline constexpr std::size_t kErrorTextCapacity = 512;

// Shows the error box for a failure that ended an operator's action: the
// system's text for a serial error, otherwise "Internal application error.".
void ReportActionFailure(model::MessageSink& messages,
                         const transport::CSerialException* serialError);

// Runs one operator action. A serial fault ends the action where it was
// raised; the operator is told and the panel carries on. Every front end
// calls every handler through here.
template <typename Action>
void RunAction(model::MessageSink& messages, Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (const transport::CSerialException& error) {
    ReportActionFailure(messages, &error);
  } catch (const std::exception&) {
    ReportActionFailure(messages, nullptr);
  }
}

}  // namespace pelmar::panel
