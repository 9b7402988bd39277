#include <array>
#include <memory>
#include <optional>

#include "link/network_port.h"
#include "link/port_map.h"
#include "link/serial_port.h"
#include "model/command_file_loader.h"
#include "panel/control_ids.h"
#include "panel/decimal_text.h"
#include "panel/panel.h"

namespace pelmar::panel {
namespace {

// Lets the loader reach the message boxes and the file-name box of the view.
class ViewLoaderHost : public model::LoaderHost {
 public:
  explicit ViewLoaderHost(PanelView& view) : view_(view) {}
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    view_.ShowMessage(text, caption, icon);
  }
  void SetFileNameText(std::string_view path) override { view_.SetControlText(kFileNameBox, path); }
  void BeginDefinitionLine(std::uint64_t fileLine) override { view_.NoteCommandFileLine(fileLine); }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override {
    view_.NoteDroppedDefinition(fileLine, kind);
  }

 private:
  PanelView& view_;
};

constexpr std::array<FileFilter, 2> kCommandFileFilters{{
    {"CSV Files", "*.csv"},
    {"All Files", "*.*"},
}};

}  // namespace

void Panel::OnOpen() {
  link::CameraPort& current = link_.port();
  if (current.IsOpen()) {
    current.Close();
    view_.EnableControl(kConnectButton, false);
  }
  const std::string portText = view_.GetControlText(kPortBox);
  // A network camera is named by its form before any number is looked for:
  // "udp:10.0.0.9" must not read as a port number.
  const std::optional<link::NetworkAddress> network = link::ParseNetworkAddress(portText);
  // A text that starts with "/" names the device itself, as Linux users do
  // with their stable /dev/serial/by-id names.
  const bool isPath = !portText.empty() && portText.front() == '/';
  const std::optional<std::int32_t> number = ParseLeadingDecimal(portText);
  // A text that gives no number names no port, just like an empty box:
  // keeping the last number would reopen another port and report success.
  if (!network && !isPath && !number) {
    ShowError("Please select a comport!");
    return;
  }
  if (!network && !isPath) portNumber_ = *number;
  const std::optional<std::int32_t> speed = ParseLeadingDecimal(view_.GetControlText(kSpeedBox));
  if (!speed) {
    ShowError("Please select comport speed!");
    return;
  }
  baudRate_ = *speed;

  if (network) {
    // The speed box was read all the same, so that "Open" asks in the order
    // it always has; a network camera has no line speed to set.
    link_.log().NotePortOpened(portText);
    link_.Attach(std::make_unique<link::NetworkPort>()).Open(*network);
  } else {
    link::CSerialPort& port = link_.Attach(std::make_unique<link::CSerialPort>());
    if (isPath) {
      link_.log().NotePortOpened(portText);
      port.OpenDevice(portText, baudRate_);
    } else {
      const std::optional<std::string> device = link::DevicePathForPort(portNumber_);
      link_.log().NotePortOpened(device ? *device : std::to_string(portNumber_));
      port.Open(portNumber_, baudRate_);
    }
    link::PrepareForExchanges(port);
  }
  if (settings_.replySupport) view_.EnableControl(kConnectButton, true);
}

void Panel::OnBrowseCommandFile() {
  const std::optional<std::string> path = view_.ChooseExistingFile(kCommandFileFilters);
  if (!path) return;
  table_->commandFileChosen = 1;
  ViewLoaderHost host(view_);
  if (model::LoadCommandFile(*table_, path->c_str(), host) == model::LoadOutcome::ReadFailed) {
    return;  // the read error ends the whole action
  }
  BlankPanel();
  if (!settings_.replySupport) SyncPanel();
}

}  // namespace pelmar::panel
