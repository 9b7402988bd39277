#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_view.h"
#include "panel/station.h"
#include "transport/port_description.h"

namespace pelmar::panel {

// The traffic records a report holds, the newest.
inline constexpr std::size_t kReportRecords = 200;

// What the program around the panel knows and the panel does not.
struct ReportSource {
  std::string_view version;          // "Pelmar, Version 1.4"
  std::string_view applicationName;  // the caption of boxes that have none
  // The ports present, as the port box lists them.
  std::vector<transport::PortDescription> ports;
};

// The camera report: one plain text for an operator to attach to a question
// or send to a colleague, in sections with plain headings: Pelmar (version
// and system), Port (the port box, whether it is open, what the system says
// the port is), Line settings, Find Camera (the latest search), Command file
// (its name and what a check says of it) and Traffic (the newest records in
// words). Texts from files and ports have their control characters escaped.
std::string CameraReportText(Station& station, PanelView& view, const ReportSource& source);

// Save Camera Report: the report written to `path` whole or not at all. A
// failure is said in a box; a save that worked is said in the traffic, since
// a box would only be clicked away. Whether it was saved.
bool SaveCameraReport(Station& station, PanelView& view, const ReportSource& source,
                      const std::string& path);

}  // namespace pelmar::panel
