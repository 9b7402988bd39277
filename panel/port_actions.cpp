#include <array>
#include <memory>
#include <optional>

#include "model/command_file_loader.h"
#include "model/decimal_text.h"
#include "panel/control_ids.h"
#include "panel/panel.h"
#include "transport/port_choice.h"

namespace pelmar::panel {
namespace {

// Lets the loader reach the panel's message boxes and the view's file-name box.
class ViewLoaderHost : public model::LoaderHost {
 public:
  ViewLoaderHost(PanelView& view, model::MessageSink& messages)
      : view_(view), messages_(messages) {}
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    messages_.ShowMessage(text, caption, icon);
  }
  void SetFileNameText(std::string_view path) override { view_.SetControlText(kFileNameBox, path); }
  void BeginDefinitionLine(std::uint64_t fileLine) override { view_.NoteCommandFileLine(fileLine); }
  void NoteDroppedDefinition(std::uint64_t fileLine, model::DroppedDefinition kind) override {
    view_.NoteDroppedDefinition(fileLine, kind);
  }

 private:
  PanelView& view_;
  model::MessageSink& messages_;
};

constexpr std::array<FileFilter, 2> kCommandFileFilters{{
    {"CSV Files", "*.csv"},
    {"All Files", "*.*"},
}};

}  // namespace

void Panel::OnOpen() {
  // From the close until the port is open as set here; a box of refusal
  // comes once the line is as the panel has it, closed.
  std::optional<LineAwayWhile> away(std::in_place, *this);
  transport::CameraPort& current = link_.port();
  if (current.IsOpen()) {
    current.Close();
    view_.EnableControl(kConnectButton, false);
  }
  // A text that gives no number names no port, just like an empty box:
  // keeping the last number would reopen another port and report success.
  const std::optional<transport::PortChoice> choice =
      transport::ReadPortChoice(view_.GetControlText(kPortBox));
  if (!choice) {
    away.reset();
    ShowError("Please select a comport!");
    return;
  }
  if (choice->kind == transport::PortChoice::Kind::Number) portNumber_ = choice->number;
  // Read for a network camera too, so that "Open" asks in the order it
  // always has, although a network camera has no line speed to set. A speed
  // with a typo in it names no speed, like an empty box: taking its leading
  // digits would open the line at a rate nobody chose, without a word.
  const std::optional<std::int32_t> speed =
      model::ParseWholeDecimal(view_.GetControlText(kSpeedBox));
  if (!speed) {
    away.reset();
    ShowError("Please select comport speed!");
    return;
  }
  baudRate_ = *speed;

  openedChoice_ = *choice;
  if (portLoss_) portLoss_->ForgetLostPort();
  link_.log().NotePortOpened(transport::PortName(*choice));
  OpenPort(*choice, baudRate_);
  if (portLoss_) portLoss_->NoteOpenedDevice(*choice);
  if (settings_.replySupport) view_.EnableControl(kConnectButton, true);
}

void Panel::OnBrowseCommandFile() {
  const std::optional<std::string> path = view_.ChooseExistingFile(kCommandFileFilters);
  if (!path) return;
  table_->commandFileChosen = 1;
  ViewLoaderHost host(view_, messages_);
  if (model::LoadCommandFile(*table_, path->c_str(), host) == model::LoadOutcome::ReadFailed) {
    return;  // the read error ends the whole action
  }
  BlankPanel();
  if (!settings_.replySupport) SyncPanel();
}

}  // namespace pelmar::panel
