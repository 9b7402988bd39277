#pragma once

#include <optional>
#include <string_view>

#include "model/command_slot.h"
#include "model/message_sink.h"

namespace pelmar::model {

// A comment line starts with "//" or ";;" in its first two characters.
bool IsCommentLine(std::string_view line);
// Nothing but white space: a line that defines nothing, silently.
bool IsBlankLine(std::string_view line);

// Told of every numeric column a definition line is read for, as it is read,
// so that a checker can look at the columns' texts by the loader's own layout.
class NumberColumnObserver {
 public:
  virtual ~NumberColumnObserver() = default;
  virtual void NoteNumberColumn(std::string_view name, std::string_view text, int base,
                                std::uint32_t value) = 0;
};

// Parses one definition line. Gives the slot it defines, or nothing when the
// line is passed over; at most one message is shown for a line.
std::optional<CommandSlot> ParseDefinitionLine(std::string_view line, bool tooLong,
                                               std::uint64_t fileLine, MessageSink& messages,
                                               NumberColumnObserver* observer = nullptr);

}  // namespace pelmar::model
