// What pelmar-cli check prints and the camera report holds: a command file
// loaded on a panel of its own, with everything the panel refuses or passes
// over tied to its line.
#include "panel/command_file_check.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <sstream>

#include "link/escape_controls.h"
#include "model/command_file_loader.h"
#include "model/command_line_parser.h"
#include "model/file_source.h"
#include "model/line_reader.h"
#include "model/number_column.h"
#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/panel.h"

namespace pelmar::panel {
namespace {

// Names, labels and paths come byte for byte from files; escaped, they keep
// a printed line's columns.
using link::EscapeControls;

// The panel's window while a file is checked: each box and warning held
// with the command file line it came from, to be told in line order.
class CheckView final : public MemoryView {
 public:
  explicit CheckView(std::string_view applicationName) : applicationName_(applicationName) {}

  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    MemoryView::ShowMessage(text, caption, icon);
    notes_.push_back({fileLine_, MessageLine(text, caption, applicationName_)});
  }
  void NoteCommandFileLine(std::uint64_t fileLine) override { fileLine_ = fileLine; }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override {
    AddWarning(fileLine, kind == model::DroppedDefinition::Slider
                             ? "slider definition beyond the 20 slider rows: the panel drops it"
                             : "button definition beyond the 10 buttons: the panel drops it");
  }
  // A warning about a command file line that the panel passes over silently.
  void AddWarning(std::uint64_t fileLine, std::string_view text) {
    notes_.push_back({fileLine, "warning: " + std::string(text)});
  }
  // The notes in line order; one that belongs to no line is a box like any
  // other.
  void TakeNotes(CommandFileCheck& check) {
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& a, const Note& b) { return a.fileLine < b.fileLine; });
    for (Note& note : notes_) {
      if (note.fileLine == 0) {
        check.fileMessages.push_back(std::move(note.text));
      } else {
        check.lineNotes.push_back("line " + std::to_string(note.fileLine) + ": " + note.text);
      }
    }
    notes_.clear();
  }

 private:
  struct Note {
    std::uint64_t fileLine;
    std::string text;
  };
  std::string applicationName_;
  std::uint64_t fileLine_ = 0;
  std::vector<Note> notes_;
};

// Collects the numeric columns of a line whose text says more than the number
// the panel reads from it ("4G" in a hexadecimal column reads as 4).
class ColumnDoubts : public model::NumberColumnObserver, public model::MessageSink {
 public:
  void NoteNumberColumn(std::string_view name, std::string_view text, int base,
                        std::uint32_t value) override {
    if (!model::NumberEndsEarly(text, base)) return;
    std::ostringstream doubt;
    doubt << "column [" << name << "] \"" << EscapeControls(std::string(text))
          << "\" is not wholly a " << (base == 16 ? "hexadecimal" : "decimal")
          << " number: the panel reads it as " << (base == 16 ? "0x" : "") << std::uppercase
          << (base == 16 ? std::hex : std::dec) << value;
    doubts.push_back(doubt.str());
  }
  // The loader has had its say on the line already.
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override {}

  std::vector<std::string> doubts;
};

// What a line holds instead of commas, when it holds none: spreadsheet
// programs in many regions save "CSV" with semicolons, and some with tabs.
const char* ForeignSeparator(std::string_view line) {
  if (line.find(',') != std::string_view::npos) return nullptr;
  if (line.find(';') != std::string_view::npos) return "semicolons";
  if (line.find('\t') != std::string_view::npos) return "tabs";
  return nullptr;
}

// Warns of what the panel passes over without a word in the shape of a file it
// has loaded: carriage returns that end no line, by which a file with such
// line ends reads as one line; definition lines beyond the 128 it reads;
// numeric columns that hold more than their number; and lines separated by
// something other than commas.
void WarnAboutFileShape(const std::string& path, const model::CommandTable& table,
                        CheckView& view) {
  std::uint32_t causeCode = 0;
  const std::unique_ptr<model::FileSource> file = model::OpenCommandFile(path.c_str(), causeCode);
  if (!file) return;  // gone since the load, which has had its say
  const std::uint64_t lastReadLine = table.storedLineCount == model::kMaxStoredLines
                                         ? table.storedLines.back().fileLine
                                         : std::numeric_limits<std::uint64_t>::max();
  auto reader = std::make_unique<model::LineReader>(*file);
  std::array<char, model::kMaxLineLength> text{};
  std::size_t length = 0;
  bool overflow = false;
  for (std::uint64_t fileLine = 1;
       reader->Next(text.data(), text.size(), length, overflow) == model::LineReader::Status::Line;
       ++fileLine) {
    const std::string_view line(text.data(), length);
    if (line.find('\r') != std::string_view::npos) {
      view.AddWarning(fileLine,
                      "carriage return that ends no line: the panel reads what follows it as "
                      "part of this line");
    }
    if (model::IsCommentLine(line) || model::IsBlankLine(line)) continue;
    // Blank lines beyond define nothing either way.
    if (fileLine > lastReadLine) {
      view.AddWarning(fileLine, "beyond the 128th definition line: the panel does not read it");
      continue;
    }
    if (const char* separators = ForeignSeparator(line)) {
      view.AddWarning(fileLine, std::string("no comma, but ") + separators +
                                    ": the panel separates columns by commas only (save the "
                                    "file as comma-separated values)");
      continue;
    }
    ColumnDoubts doubts;
    model::ParseDefinitionLine(line, overflow, fileLine, doubts, &doubts);
    for (const std::string& doubt : doubts.doubts) view.AddWarning(fileLine, doubt);
  }
}

}  // namespace

std::string MessageLine(std::string_view text, model::Caption caption,
                        std::string_view applicationName) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string line(caption ? *caption : applicationName);
  line += ": ";
  for (char c : text) {
    line += c;
    if (c == '\n') line += "  ";
  }
  return line;
}

std::string RowLine(MemoryView& view, int slot) {
  const SliderRowControls& row = kSliderRows[static_cast<std::size_t>(slot)];
  const TrackbarState& t = view.trackbars[row.trackbar];
  return "row\t" + std::to_string(slot + 1) + '\t' +
         EscapeControls(view.GetControlText(row.nameBox)) + '\t' +
         EscapeControls(view.GetControlText(row.valueBox)) + '\t' + std::to_string(t.minimum) +
         '\t' + std::to_string(t.maximum) + '\t' + std::to_string(t.position);
}

std::string ButtonLine(MemoryView& view, int index) {
  return "button\t" + std::to_string(index + 1) + '\t' +
         EscapeControls(view.GetControlText(kCommandButtons[static_cast<std::size_t>(index)]));
}

CommandFileCheck CheckCommandFile(const std::string& path, std::string_view applicationName) {
  CheckView view(applicationName);
  // A window's boxes as a fresh start leaves them.
  view.SetControlText(kSpeedBox, "9600");
  view.SetControlText(kAddressBox, "1");
  auto panel = std::make_unique<Panel>(view);
  panel->StartUp();
  view.nextChoice = path;
  RunAction(view, [&] { panel->OnBrowseCommandFile(); });
  const model::CommandTable& table = panel->table();
  // The file-name box shows the path once the file has opened.
  if (view.GetControlText(kFileNameBox) == path) WarnAboutFileShape(path, table, view);
  CommandFileCheck check;
  view.TakeNotes(check);
  for (int s = 0; s < table.sliderCount; ++s) check.panelLines.push_back(RowLine(view, s));
  for (int b = 0; b < table.buttonCount; ++b) check.panelLines.push_back(ButtonLine(view, b));
  return check;
}

}  // namespace pelmar::panel
