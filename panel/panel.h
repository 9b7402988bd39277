#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "link/visca_link.h"
#include "model/command_table.h"
#include "panel/action_boundary.h"
#include "panel/line_watch.h"
#include "panel/panel_access.h"
#include "panel/panel_view.h"
#include "panel/port_loss.h"
#include "panel/port_opener.h"
#include "transport/port_choice.h"

namespace pelmar::panel {

// The panel logic: the state behind the template's own controls (command
// table, camera link, port choice, reply support, camera address) and their
// actions. It reaches the controls only through PanelView. The features
// beside it (station.h) reach it as a PanelAccess.
class Panel final : public PanelAccess {
 public:
  explicit Panel(PanelView& view);

  // The state a freshly created window shows: "Connect" off, reply support
  // off, every row and button blank, no command file, then one sweep that
  // reads the camera address.
  void StartUp();

  // Operator actions. Call them through RunAction so that a serial fault ends
  // the action with an error box rather than escaping.
  // False when the source is none of the trackbars (default handling applies).
  bool OnTrackbarScroll(int code, int position, int sourceId);
  void OnSliderMoved(int slot, std::uint16_t position);
  void OnCommandButton(int k);
  void OnConnect();
  void OnReplySupport();
  void OnHelpButton();
  void OnOpen() override;
  void OnBrowseCommandFile();
  // Who is told when an action takes the line away from the panel's
  // settings and gives it back (none: nobody); one at a time.
  void SetLineWatch(LineWatch* watch) { lineWatch_ = watch; }
  const LineWatch* lineWatch() const { return lineWatch_; }
  // Whether an action has the line away from the panel's settings now.
  bool lineAway() const override { return lineAway_ != 0; }
  // Who follows the device of the port "Open" opened (none: a device gone
  // away is met as any failure is).
  void SetPortLoss(PortLoss* loss) { portLoss_ = loss; }
  // Who makes the ports the panel opens (at start: transport::OpenPort).
  void SetPortOpener(PortOpener opener) { portOpener_ = std::move(opener); }
  void OpenPort(const transport::PortChoice& choice, std::int32_t baudRate) override {
    portOpener_(choice, baudRate, link_);
  }

  // Fast replies: each exchange ends once the camera has answered, never
  // later than the fixed wait. Off at start; any window may offer it.
  void SetFastReplies(bool on) { settings_.fastReplies = on; }
  bool fastReplies() const { return settings_.fastReplies; }

  // Asked before each exchange of a sweep and before each message box. Once
  // it answers yes, a sweep ends before its next exchange and no box shows,
  // so that a front end told to stop (a stop signal, the window closed while
  // a box was up) ends between two exchanges instead of after the last, its
  // boxes no longer flashing past. Unset, nothing is ever stopped.
  void SetStopRequest(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
  }
  bool StopRequested() const override { return stopRequested_ && stopRequested_(); }
  // The view's message boxes until a stop is asked for, and none after: what
  // a front end hands to RunAction, so that a failure's box keeps the rule.
  model::MessageSink& messages() override { return messages_; }
  // A box as messages() shows it, with a second button beside OK that
  // offers `offer`: true when the operator took it. None, and false, once a
  // stop is asked for.
  bool ShowMessageOffering(std::string_view text, model::Caption caption, model::MessageIcon icon,
                           std::string_view offer);

  // Row operations.
  void FillSliderRow(int slot, std::string_view nameText, std::string_view valueText,
                     std::uint16_t count);
  void SetButtonCaption(int index, std::string_view text);
  void BlankPanel();
  void SyncPanel();

  const model::CommandTable& table() const { return *table_; }
  const link::LinkSettings& settings() const override { return settings_; }
  link::ViscaLink& link() override { return link_; }
  std::int32_t portNumber() const { return portNumber_; }
  std::int32_t baudRate() const override { return baudRate_; }
  // The port "Open" last opened, whether it is still open or not.
  const std::optional<transport::PortChoice>& openedChoice() const override {
    return openedChoice_;
  }

 private:
  PanelView& view() override { return view_; }
  void TakeLineAway() override;
  void GiveLineBack() override;
  bool PortIsOpenOrSay() override;

  // The value box text of a slider slot at a position.
  std::string ValueText(const model::CommandSlot& slot, std::int32_t position) const;
  void ShowError(std::string_view text);

  // Passes each box on to the view unless a stop has been asked for.
  class StoppableMessages final : public model::MessageSink {
   public:
    explicit StoppableMessages(const Panel& panel) : panel_(panel) {}
    void ShowMessage(std::string_view text, model::Caption caption,
                     model::MessageIcon icon) override;

   private:
    const Panel& panel_;
  };

  PanelView& view_;
  std::function<bool()> stopRequested_;
  // Before the link, which shows its boxes through it.
  StoppableMessages messages_{*this};
  // Held apart: with its stored lines the table is too large to sit inline
  // in a window object on the stack.
  std::unique_ptr<model::CommandTable> table_;
  link::LinkSettings settings_;
  link::ViscaLink link_;
  std::int32_t portNumber_ = 0;
  std::int32_t baudRate_ = 0;
  // The port "Open" last opened, for a search to put back.
  std::optional<transport::PortChoice> openedChoice_;
  PortLoss* portLoss_ = nullptr;
  PortOpener portOpener_ = transport::OpenPort;
  LineWatch* lineWatch_ = nullptr;
  int lineAway_ = 0;
};

}  // namespace pelmar::panel
