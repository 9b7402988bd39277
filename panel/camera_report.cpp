/*
 * Builds the camera report as plain text and writes it to disk. CameraReportText hands one growing
 * string to a function per section, and each appends at the end, so the order of the calls is the
 * order of the report. The sections set what the operator typed in the panel's boxes beside what
 * the panel holds at that moment, since the two can differ. The command file is checked again from
 * the disk while the text is composed. SaveCameraReport composes the whole text first, then saves
 * it and tells the outcome.
 */
#include "panel/camera_report.h"

#include "link/escape_controls.h"
#include "link/traffic_lines.h"
#include "panel/command_file_check.h"
#include "panel/control_ids.h"
#include "system/platform_text.h"
#include "system/text_file.h"
#include "transport/port_choice.h"

namespace pelmar::panel {
namespace {

using link::EscapeControls;
// Paths, devices and hardware ids as the system spells them.
using link::EscapeControlsInPath;

// The blank line goes before every heading but the one that opens the report, when `text` is still
// empty. The underline has one dash per byte of the title.
void Heading(std::string& text, std::string_view title) {
  if (!text.empty()) text += '\n';
  text += title;
  text += '\n';
  text.append(title.size(), '-');
  text += '\n';
}

// Appends `value` as it is: a caller with text from a box, a file or a port escapes it first, or a
// line break in it would split the field.
void Field(std::string& text, std::string_view name, std::string_view value) {
  text += name;
  text += ": ";
  text += value;
  text += '\n';
}

// Ends early in three cases: the box names no port, it names a network camera, or the port is not
// among `source.ports`. The fields at the end are for a listed port.
void PortSection(std::string& text, Panel& panel, PanelView& view, const ReportSource& source) {
  Heading(text, "Port");
  const std::string boxText = view.GetControlText(kPortBox);
  Field(text, "Port box", boxText.empty() ? "(empty)" : EscapeControlsInPath(boxText));
  const std::optional<transport::PortChoice> choice = transport::ReadPortChoice(boxText);
  // What is open may no longer be what the box names.
  const std::optional<transport::PortChoice>& opened = panel.openedChoice();
  // Stays "no" unless the port is open and the panel knows which choice it opened.
  std::string open = "no";
  if (panel.link().port().IsOpen() && opened) {
    const std::string openName = transport::PortName(*opened);
    // Ports are compared by PortName, not by the text typed. With COM3 open and COM4 in the box
    // this gives "no; open instead: COM3"; a box that names no port takes the same branch, as
    // `choice` is tested before it is read.
    open = choice && transport::PortName(*choice) == openName
               ? std::string("yes")
               : "no; open instead: " + EscapeControlsInPath(openName);
  }
  Field(text, "Open", open);
  if (!choice) {
    text += "The box names no port.\n";
    return;
  }
  if (choice->kind == transport::PortChoice::Kind::Network) {
    Field(text, "Network camera", EscapeControls(choice->text));
    return;
  }
  const transport::PortDescription* port = transport::FindPresentPort(*choice, source.ports);
  if (!port) {
    Field(text, "Device", EscapeControlsInPath(transport::PortName(*choice)));
    text += "The system lists no such port among those present.\n";
    // A pseudo-terminal or a link is no listed port, yet may well open.
    if (choice->kind != transport::PortChoice::Kind::Path) return;
    // When the path cannot be described either, the section ends with the sentence above.
    if (const std::optional<transport::PortDescription> found =
            transport::DescribeDevicePath(choice->text)) {
      Field(text, "Found", EscapeControls(found->device) + ", " + found->description);
      if (!found->adapterId.empty()) Field(text, "By-id name", EscapeControls(found->adapterId));
    }
    // Must return here, as `port` is null and the fields below read through it.
    return;
  }
  Field(text, "Number", std::to_string(port->number));
  Field(text, "Device", EscapeControlsInPath(port->device));
  Field(text, "The system says",
        port->description.empty() ? "(nothing)" : EscapeControls(port->description));
  // Windows tells an adapter by its hardware id; Linux by its by-id link.
  Field(text, transport::SystemNamesComPorts() ? "Hardware id" : "By-id name",
        port->adapterId.empty() ? "(none)" : EscapeControlsInPath(port->adapterId));
}

// An open serial line shows the panel's speed; with no port open, the speed box's text is shown
// and marked so.
void LineSection(std::string& text, Panel& panel, PanelView& view) {
  Heading(text, "Line settings");
  const std::optional<transport::PortChoice>& opened = panel.openedChoice();
  const bool open = panel.link().port().IsOpen() && opened;
  // `opened` may be read here because `open` is true only when it holds a choice.
  if (open && opened->kind == transport::PortChoice::Kind::Network) {
    Field(text, "Speed", "none (a network camera)");
  } else if (open) {
    Field(text, "Speed",
          std::to_string(panel.baudRate()) +
              " baud, 8 data bits, no parity, 1 stop bit, no flow control");
  } else {
    Field(text, "Speed box", EscapeControls(view.GetControlText(kSpeedBox)) + " (no port open)");
  }
  // The address in the settings and the one typed in the box are given separately, so a difference
  // between them shows.
  Field(text, "Camera address", std::to_string(panel.settings().cameraAddress));
  Field(text, "Address box", EscapeControls(view.GetControlText(kAddressBox)));
  Field(text, "Reply support", panel.settings().replySupport ? "on" : "off");
  Field(text, "Fast replies", panel.fastReplies() ? "on" : "off");
}

void SearchSection(std::string& text, const CameraFinder& finder) {
  Heading(text, "Find Camera");
  if (!finder.lastSearch()) {
    text += "No search in this session.\n";
    return;
  }
  Field(text, "Searched", EscapeControls(finder.lastSearch()->searched));
  text += SearchResultText(*finder.lastSearch());
  text += '\n';
}

// The rows as the panel shows them now, in the columns of the check's rows.
void PanelRows(std::string& text, Panel& panel, PanelView& view) {
  const model::CommandTable& table = panel.table();
  for (int s = 0; s < table.sliderCount; ++s) {
    const SliderRowControls& row = kSliderRows[static_cast<std::size_t>(s)];
    const model::CommandSlot& slot = table.slots[static_cast<std::size_t>(s)];
    // Tab-separated: row number from 1, name, value, lowest position 0, highest position, current
    // position. A slot of 16 values gives 0 and 15. Names and values are escaped, so a tab in one
    // cannot shift the columns.
    text += "row\t" + std::to_string(s + 1) + '\t' +
            EscapeControls(view.GetControlText(row.nameBox)) + '\t' +
            EscapeControls(view.GetControlText(row.valueBox)) + "\t0\t" +
            std::to_string(static_cast<int>(slot.numValues) - 1) + '\t' +
            std::to_string(table.sliderPositions[static_cast<std::size_t>(s)]) + '\n';
  }
}

void CommandFileSection(std::string& text, Panel& panel, PanelView& view,
                        const ReportSource& source) {
  Heading(text, "Command file");
  const std::string path = view.GetControlText(kFileNameBox);
  if (path.empty()) {
    text += "None loaded.\n";
    return;
  }
  Field(text, "File", EscapeControlsInPath(path));
  // Checked as it is now on the disk, which may differ from what was loaded.
  const CommandFileCheck check = CheckCommandFile(path, source.applicationName);
  // The three lists follow in either case, so the check's rows appear for a clean file too.
  text += check.clean() ? "Check: nothing refused, dropped or passed over.\n" : "Check:\n";
  for (const std::string& line : check.fileMessages) text += line + '\n';
  for (const std::string& line : check.lineNotes) text += line + '\n';
  for (const std::string& line : check.panelLines) text += line + '\n';
  // The check loads the file on a fresh panel: its values are the file's
  // first ones, not what a sweep or a slider has made of them since.
  if (panel.table().sliderCount > 0) {
    text +=
        "The rows above are as the file starts the panel, before any camera's value; as the "
        "panel shows them now:\n";
    PanelRows(text, panel, view);
  }
}

void TrafficSection(std::string& text, Panel& panel) {
  Heading(text, "Traffic");
  const link::ExchangeLog& log = panel.link().log();
  text += link::TrafficStatusText(log);
  // The limit is told only when records are left out: a log of 350 gets "; the newest 200 follow",
  // one of exactly 200 gets nothing.
  if (log.size() > kReportRecords) {
    text += "; the newest " + std::to_string(kReportRecords) + " follow";
  }
  text += '\n';
  // Without reply support the fixed wait reads nothing back (fast replies
  // still read each reply, unchecked).
  if (!panel.settings().replySupport && !panel.fastReplies()) {
    text +=
        "Reply support is off: the panel writes its commands without reading the camera's "
        "replies, so none are listed.\n";
  }
  // Takes the same limit as the sentence above, which would otherwise tell a wrong count.
  text += link::TrafficAsText(log, kReportRecords);
}

}  // namespace

std::string CameraReportText(Station& station, PanelView& view, const ReportSource& source) {
  Panel& panel = station.panel;
  std::string text;
  Heading(text, "Pelmar");
  Field(text, "Version", source.version);
  Field(text, "System", system::PlatformText());
  PortSection(text, panel, view, source);
  LineSection(text, panel, view);
  SearchSection(text, station.finder);
  CommandFileSection(text, panel, view, source);
  TrafficSection(text, panel);
  return text;
}

bool SaveCameraReport(Station& station, PanelView& view, const ReportSource& source,
                      const std::string& path) {
  // The text is complete before SaveTextFile starts, so the command file has been read by then,
  // even if `path` names that same file.
  const system::SaveResult saved =
      system::SaveTextFile(path, CameraReportText(station, view, source));
  if (!saved.saved()) {
    view.ShowMessage(system::SaveFailureText(path, saved), std::nullopt, model::MessageIcon::Error);
    return false;
  }
  // Recorded after the save, so the saved report does not hold this note; a failed save returns
  // before it.
  station.panel.link().RecordNote("camera report saved to " + path);
  return true;
}

}  // namespace pelmar::panel
