#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "link/visca_link.h"
#include "model/message_sink.h"
#include "panel/panel_view.h"
#include "transport/port_choice.h"

namespace pelmar::panel {

// What a feature beside the panel (the chain's actions, the lost port, Find
// Camera, the Network Change question) reaches of it: the view's controls,
// its boxes under the stop rule, the link, the port the operator set, and
// the line taken away from those settings. The panel implements it; a
// feature never includes the panel itself, so that nothing depends back.
class PanelAccess {
 public:
  // The controls; a box goes through messages() instead.
  virtual PanelView& view() = 0;
  // The view's message boxes until a stop is asked for, and none after.
  virtual model::MessageSink& messages() = 0;
  virtual bool StopRequested() const = 0;
  virtual link::ViscaLink& link() = 0;
  virtual const link::LinkSettings& settings() const = 0;
  // The speed "Open" last read from the speed box.
  virtual std::int32_t baudRate() const = 0;
  // The port "Open" last opened, whether it is still open or not.
  virtual const std::optional<transport::PortChoice>& openedChoice() const = 0;
  // Whether the port is open, a lost one reopened if its device is back;
  // otherwise says why not in a box.
  virtual bool PortIsOpenOrSay() = 0;
  // The operator's "Open", on whatever the port and speed boxes say now.
  virtual void OnOpen() = 0;
  // Opens the port `choice` names into the link, at `baudRate` for a line,
  // the way every open of the panel's goes; raises CSerialException.
  virtual void OpenPort(const transport::PortChoice& choice, std::int32_t baudRate) = 0;
  // Whether an action has the line away from the panel's settings now.
  virtual bool lineAway() const = 0;

 protected:
  ~PanelAccess() = default;

 private:
  friend class LineAwayWhile;
  // The line watch is told when the first taking begins and the last ends.
  virtual void TakeLineAway() = 0;
  virtual void GiveLineBack() = 0;
};

// The line away from the panel's settings while one lives.
class LineAwayWhile {
 public:
  explicit LineAwayWhile(PanelAccess& panel) : panel_(panel) { panel_.TakeLineAway(); }
  ~LineAwayWhile() { panel_.GiveLineBack(); }
  LineAwayWhile(const LineAwayWhile&) = delete;
  LineAwayWhile& operator=(const LineAwayWhile&) = delete;

 private:
  PanelAccess& panel_;
};

// An error box as every action shows one.
inline void ShowError(PanelAccess& panel, std::string_view text) {
  panel.messages().ShowMessage(text, model::kErrorCaption, model::MessageIcon::Error);
}

}  // namespace pelmar::panel
