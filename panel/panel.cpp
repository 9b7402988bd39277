/*
 * Turns the operator's moves on the panel into commands on the camera link. An action first checks
 * its slot against the loaded command table, stores and shows the new value where there is one,
 * then asks whether the port is open and hands the slot number to the link. Error boxes from here
 * go through the one sink the link was also given, which goes quiet once a stop is asked for.
 * Taking the line away and giving it back share one counter, so the calls must come in pairs.
 */
#include "panel/panel.h"

#include <algorithm>

#include "panel/control_ids.h"

namespace pelmar::panel {

// Members are built in the order the class declares them, whatever the order here: the table must
// exist before link_, whose construction dereferences table_.
Panel::Panel(PanelView& view)
    : view_(view),
      table_(std::make_unique<model::CommandTable>()),
      link_(*table_, settings_, messages_) {}

void Panel::StoppableMessages::ShowMessage(std::string_view text, model::Caption caption,
                                           model::MessageIcon icon) {
  if (!panel_.StopRequested()) panel_.view_.ShowMessage(text, caption, icon);
}

bool Panel::ShowMessageOffering(std::string_view text, model::Caption caption,
                                model::MessageIcon icon, std::string_view offer) {
  return !StopRequested() && view_.ShowMessageOffering(text, caption, icon, offer);
}

void Panel::StartUp() {
  // Nothing was opened yet.
  openedChoice_.reset();
  settings_.replySupport = 0;
  view_.EnableControl(kConnectButton, false);
  BlankPanel();
  table_->commandFileChosen = 0;
  SyncPanel();
}

void Panel::TakeLineAway() {
  // Takings may nest: of two, the count goes 0, 1, 2, 1, 0, and the watch hears only the first
  // step up and the last step down.
  if (lineAway_++ == 0 && lineWatch_) lineWatch_->LineAway();
}

void Panel::GiveLineBack() {
  if (--lineAway_ == 0 && lineWatch_) lineWatch_->LineBack();
}

void Panel::ShowError(std::string_view text) {
  messages_.ShowMessage(text, model::kErrorCaption, model::MessageIcon::Error);
}

bool Panel::PortIsOpenOrSay() {
  if (link_.port().IsOpen()) return true;
  // With no follower, or the device still there, the port is merely closed. A device that is gone
  // gets one try at reopening, and success lets the caller's action carry on.
  if (!portLoss_ || !portLoss_->deviceGone()) {
    ShowError("COMPORT is not opened yet");
    return false;
  }
  if (portLoss_->ReopenLostPort()) return true;
  ShowError(portLoss_->GoneText());
  return false;
}

std::string Panel::ValueText(const model::CommandSlot& slot, std::int32_t position) const {
  // The number that goes out, wrapped to 16 bits like the value on the wire;
  // the unwrapped sum past 65535 would show a value the camera never gets.
  if (slot.isRange()) return std::to_string(slot.valueAt(position));
  return model::ToUtf8(slot.labelAt(position), table_->textEncoding);
}

bool Panel::OnTrackbarScroll(int code, int position, int sourceId) {
  const auto row = std::find_if(kSliderRows.begin(), kSliderRows.end(),
                                [&](const SliderRowControls& r) { return r.trackbar == sourceId; });
  if (row == kSliderRows.end()) return false;
  // Other scroll codes from a known trackbar send nothing, yet still count as handled.
  if (code == kThumbPosition) {
    OnSliderMoved(static_cast<int>(row - kSliderRows.begin()),
                  static_cast<std::uint16_t>(position));
  }
  return true;
}

void Panel::OnSliderMoved(int slot, std::uint16_t position) {
  if (slot < 0 || slot >= model::kSliderSlots) return;
  std::int32_t& stored = table_->sliderPositions[static_cast<std::size_t>(slot)];
  // A repeated position ends here, so one resting place of the slider sends one command.
  if (stored == position) return;
  stored = position;
  if (slot >= table_->sliderCount) return;
  view_.SetControlText(kSliderRows[static_cast<std::size_t>(slot)].valueBox,
                       ValueText(table_->slots[static_cast<std::size_t>(slot)], position));
  if (!PortIsOpenOrSay()) return;
  link_.SendCommand(slot);
}

void Panel::OnCommandButton(int k) {
  if (k < 1 || k > model::kButtonSlots || table_->buttonCount < k) return;
  if (!PortIsOpenOrSay()) return;
  // Buttons count from 1 and slots from 0: k = 1 gives kFirstButtonSlot itself.
  link_.SendCommand(model::kFirstButtonSlot - 1 + k);
}

void Panel::OnConnect() {
  if (!PortIsOpenOrSay()) return;
  if (!table_->commandFileChosen) {
    ShowError("VISCA csv-Filename not opened yet");
    return;
  }
  SyncPanel();
}

void Panel::OnReplySupport() {
  settings_.replySupport = view_.IsChecked(kReplySupportBox) ? 1 : 0;
  if (!settings_.replySupport) {
    view_.EnableControl(kConnectButton, false);
  } else if (link_.port().IsOpen()) {
    view_.EnableControl(kConnectButton, true);
  }
}

void Panel::OnHelpButton() {
  messages_.ShowMessage("To Be Defined", std::nullopt, model::MessageIcon::None);
}

}  // namespace pelmar::panel
