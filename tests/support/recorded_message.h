/*
 * Lets a test compare the message boxes shown with the ones it expects. The helper functions build
 * the expected boxes, equality covers text, caption and icon, and the stream operator makes a
 * mismatch readable in the test's output. MessageRecorder collects the boxes and tags each with
 * the line last given to BeginDefinitionLine.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/command_file_loader.h"
#include "model/message_sink.h"

namespace pelmar::testing {

struct RecordedMessage {
  std::string text;
  std::optional<std::string> caption;  // nullopt: the application's name
  model::MessageIcon icon;

  bool operator==(const RecordedMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedMessage& m) {
  return out << '{' << m.text << " | " << (m.caption ? *m.caption : "<app>") << " | "
             << static_cast<int>(m.icon) << '}';
}

inline RecordedMessage ErrorBox(std::string text) {
  return {std::move(text), "Error", model::MessageIcon::Error};
}
// Differs from ErrorBox in the icon alone; the caption is still "Error".
inline RecordedMessage WarningBox(std::string text) {
  return {std::move(text), "Error", model::MessageIcon::Warning};
}
// A box without a caption of its own, as the action boundary shows failures.
inline RecordedMessage FailureBox(std::string text) {
  return {std::move(text), std::nullopt, model::MessageIcon::Error};
}

// Records the message boxes it is asked to show, the way a signal spy would.
class MessageRecorder : public model::LoaderHost {
 public:
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    // Text and caption are copied, since the views may not outlive the call.
    messages.push_back({std::string(text),
                        caption ? std::optional<std::string>(std::string(*caption)) : std::nullopt,
                        icon});
    messageLines.push_back(currentLine);
  }
  void SetFileNameText(std::string_view path) override { fileName = std::string(path); }
  void BeginDefinitionLine(std::uint64_t fileLine) override { currentLine = fileLine; }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override {
    dropped.emplace_back(fileLine, kind);
  }

  std::vector<RecordedMessage> messages;
  std::vector<std::pair<std::uint64_t, model::DroppedDefinition>> dropped;
  std::vector<std::uint64_t> messageLines;
  // Unset until a name is given, which tells "never set" from "set to empty".
  std::optional<std::string> fileName;
  std::uint64_t currentLine = 0;
};

}  // namespace pelmar::testing
