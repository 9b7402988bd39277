#include "model/command_line_parser.h"

#include <string>

#include "model/command_table.h"
#include "model/number_column.h"

namespace pelmar::model {
namespace {

constexpr std::size_t kMaxNumericColumn = 7;

// Hands out the comma-separated columns of a line from left to right. There is
// no quoting: a comma always ends a column.
class ColumnCursor {
 public:
  explicit ColumnCursor(std::string_view line) : line_(line) {}

  // Whether the last column handed out ran to the end of the line.
  bool done() const { return done_; }

  std::optional<std::string_view> Next() {
    if (done_) return std::nullopt;
    const std::size_t comma = line_.find(',', pos_);
    if (comma == std::string_view::npos) {
      done_ = true;
      return line_.substr(pos_);
    }
    const std::string_view column = line_.substr(pos_, comma - pos_);
    pos_ = comma + 1;
    return column;
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

class LineParser {
 public:
  LineParser(std::string_view line, std::uint64_t fileLine, MessageSink& messages,
             NumberColumnObserver* observer)
      : columns_(line), fileLine_(fileLine), messages_(messages), observer_(observer) {}

  void Report(std::string_view text) {
    messages_.ShowMessage(text, kErrorCaption, MessageIcon::Warning);
  }

  // The next column read as a number of the given base, or nothing after a
  // message when it is missing or longer than a number can be.
  std::optional<std::uint32_t> Number(const std::string& name, int base) {
    const std::optional<std::string_view> column = Text(name);
    if (!column) return std::nullopt;
    if (column->size() > kMaxNumericColumn) {
      Report(Prefix() + ", column [" + name + "] longer than 7 characters");
      return std::nullopt;
    }
    const std::uint32_t value = ReadNumber(*column, base);
    if (observer_) observer_->NoteNumberColumn(name, *column, base, value);
    return value;
  }

  // The next column as text, or nothing after a message when it is missing.
  std::optional<std::string_view> Text(const std::string& name) {
    std::optional<std::string_view> column = columns_.Next();
    if (!column) Report(Prefix() + ", column [" + name + "] missing");
    return column;
  }

  ColumnCursor& columns() { return columns_; }
  std::string Prefix() const { return "VISCA csv-file: line " + std::to_string(fileLine_); }

 private:
  ColumnCursor columns_;
  std::uint64_t fileLine_;
  MessageSink& messages_;
  NumberColumnObserver* observer_;
};

}  // namespace

bool IsCommentLine(std::string_view line) {
  return line.starts_with("//") || line.starts_with(";;");
}

bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && !(c >= '\t' && c <= '\r')) return false;
  }
  return true;
}

std::optional<CommandSlot> ParseDefinitionLine(std::string_view line, bool tooLong,
                                               std::uint64_t fileLine, MessageSink& messages,
                                               NumberColumnObserver* observer) {
  LineParser parser(line, fileLine, messages, observer);
  CommandSlot slot;
  const std::string_view name = *parser.columns().Next();
  CopySlotText(slot.name, name.data(), name.size());

  // A line without an enable column of 1 is no definition: blank lines, header
  // lines and lines switched off pass silently. Only a non-blank line with no
  // comma at all lacks the column and is worth a word.
  const std::optional<std::string_view> enable = parser.columns().Next();
  // The head of an over-long line may end before its enable column or inside
  // it, so what that column holds is unknown: the length is what is wrong.
  if (tooLong && (!enable || parser.columns().done())) {
    parser.Report(parser.Prefix() + " longer than 999 characters");
    return std::nullopt;
  }
  if (!enable) {
    if (!IsBlankLine(line)) parser.Report(parser.Prefix() + ", column [enable] missing");
    return std::nullopt;
  }
  if (enable->size() > kMaxNumericColumn) return std::nullopt;
  const std::uint32_t enabled = ReadNumber(*enable, 10);
  if ((enabled & 0xFF) != 1) return std::nullopt;
  if (observer) observer->NoteNumberColumn("enable", *enable, 10, enabled);
  if (tooLong) {
    parser.Report(parser.Prefix() + " longer than 999 characters");
    return std::nullopt;
  }

  const auto cmdCount = parser.Number("#cmd_bytes", 10);
  if (!cmdCount) return std::nullopt;
  slot.numCmdBytes = static_cast<std::uint8_t>(*cmdCount);
  if (slot.numCmdBytes > kMaxCmdBytes) {
    parser.Report("VISCA csv-file: column [#cmd_bytes] > 5");
    return std::nullopt;
  }
  const auto inqCount = parser.Number("#inq_bytes", 10);
  if (!inqCount) return std::nullopt;
  slot.numInqBytes = static_cast<std::uint8_t>(*inqCount);
  if (slot.numInqBytes > kMaxCmdBytes) {
    parser.Report("VISCA csv-file: column [#inq_bytes] > 5");
    return std::nullopt;
  }
  for (int i = 0; i < kMaxCmdBytes; ++i) {
    const auto cmd = parser.Number("cmd" + std::to_string(i + 1), 16);
    if (!cmd) return std::nullopt;
    slot.cmdBytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*cmd);
  }
  const auto width = parser.Number("width", 16);
  if (!width) return std::nullopt;
  slot.width = static_cast<std::uint8_t>(*width);
  if (slot.width != 1 && slot.width != 2 && slot.width != 4) {
    // The blank at the end is kept on purpose, word for word.
    parser.Report("VISCA csv-file: Illegal [width]-column ");
    return std::nullopt;
  }
  const auto valueCount = parser.Number("#values", 10);
  if (!valueCount) return std::nullopt;
  slot.numValues = static_cast<std::uint16_t>(*valueCount);
  const auto type = parser.Number("Type", 10);
  if (!type) return std::nullopt;
  slot.type = static_cast<std::uint8_t>(*type);
  if (slot.type == 0 && slot.numValues > kMaxListValues) {
    // Says "[Type] 1" for a Type 0 line; kept word for word on purpose.
    parser.Report("VISCA csv-file: [#values] too big for [Type] 1");
    return std::nullopt;
  }

  if (slot.isButton() || slot.isRange()) {
    const auto value = parser.Number("value", 16);
    if (!value) return std::nullopt;
    slot.values[0] = static_cast<std::uint16_t>(*value);
    return slot;
  }

  // A list line always carries fourteen value columns; only the first
  // numValues are read, the others are stepped over whatever they hold.
  for (int i = 0; i < kMaxListValues; ++i) {
    const std::string column = "value" + std::to_string(i + 1);
    auto& value = slot.values[static_cast<std::size_t>(i)];
    if (i < slot.numValues) {
      const auto number = parser.Number(column, 16);
      if (!number) return std::nullopt;
      value = static_cast<std::uint16_t>(*number);
    } else {
      if (!parser.Text(column)) return std::nullopt;
      value = 0;
    }
  }
  for (int i = 0; i < kMaxListValues; ++i) {
    auto& label = slot.labels[static_cast<std::size_t>(i)];
    if (i < slot.numValues) {
      const auto text = parser.Text("label" + std::to_string(i + 1));
      if (!text) return std::nullopt;
      CopySlotText(label, text->data(), text->size());
    } else {
      label.fill('\0');
    }
  }
  return slot;
}

}  // namespace pelmar::model
