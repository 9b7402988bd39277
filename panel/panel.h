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
#include "panel/camera_search.h"
#include "panel/line_watch.h"
#include "panel/panel_view.h"
#include "transport/port_choice.h"

namespace pelmar::panel {

// The panel logic: all state behind the window (command table, camera link,
// port choice, reply support, camera address) and every operator action. It
// reaches the controls only through PanelView.
class Panel {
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
  void OnOpen();
  void OnBrowseCommandFile();
  // The daisy chain's two actions, for any window's menu and the scripted
  // panel: broadcast the Address Set (cameras take addresses 1 to N in
  // cabling order) or the IF_Clear, and report what came back in a box.
  // True when the chain answered.
  bool OnSetCameraAddresses();
  bool OnClearCameraInterfaces();
  // Called once each operator action is over (RunPanelAction does): when
  // the operator has set the cameras' addresses and a Network Change has
  // been seen since, asks once whether to set them again, and Yes does so as
  // the operator's own action would. Not asked again until addresses have
  // been set once more. Never asked while a stop is asked for, nor with the
  // port closed, where setting addresses could only fail.
  void OfferAddressSetAfterNetworkChange();

  // Find Camera: looks for cameras on the port the port box names, with
  // messages that change nothing in a camera: on a line at each speed of
  // kSearchSpeeds until one answers, on the network in each form (only the
  // one named, when a port is). The port goes back as the panel had it,
  // whatever ends the search, a device fault included. Nothing, after a box,
  // when the box names no port, the port could not be opened at all (the
  // box names the device tried) or a fault ended the search: the fault's
  // box, and when the device of the panel's own line went, the loss said
  // once.
  std::optional<CameraSearch> FindCamera(SearchProgress& progress);
  // The window's action: FindCamera, then its result in a box, which, when a
  // camera answered, asks whether to use it (UseFoundCamera).
  void OnFindCamera(SearchProgress& progress);
  // Puts what a search found in the speed box (the port box, for a network
  // camera) and its first camera in the address box, and opens the port.
  void UseFoundCamera(const CameraSearch& search);
  // A serial port whose device went away (a USB adapter pulled out, a
  // camera powered off) is closed at once, which lets the system give the
  // device back under the same name; it is opened again, with the same
  // settings, once the same device is back.
  bool deviceGone() const { return gone_.has_value(); }
  // Opens the lost port again if its device is back; true when it did.
  // Says nothing: a window calls it whenever the system's devices change,
  // and every action calls it before it needs the port.
  bool ReopenLostPort();
  // Told of the port failure that ended an action, after its box (see
  // RunPanelAction): a device gone away closes the port and is said once.
  void OnPortFailure(const transport::CSerialException& error);
  // The same for a failure that no action of the operator's met (a
  // controller's turn on a shared line): a device gone away closes the port
  // and is recorded for the traffic view, with no box, so that nothing waits
  // on the operator; their next action on the port hears that it is gone.
  // Whether the device is gone now.
  bool NoteDeviceGone(const transport::CSerialException& error);

  // Who is told when an action takes the line away from the panel's
  // settings and gives it back (none: nobody); one at a time.
  void SetLineWatch(LineWatch* watch) { lineWatch_ = watch; }
  const LineWatch* lineWatch() const { return lineWatch_; }
  // Whether an action has the line away from the panel's settings now.
  bool lineAway() const { return lineAway_ != 0; }

  // The latest search's result, for the camera report.
  const std::optional<CameraSearch>& lastSearch() const { return lastSearch_; }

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
  bool StopRequested() const { return stopRequested_ && stopRequested_(); }
  // The view's message boxes until a stop is asked for, and none after: what
  // a front end hands to RunAction, so that a failure's box keeps the rule.
  model::MessageSink& messages() { return messages_; }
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
  const link::LinkSettings& settings() const { return settings_; }
  link::ViscaLink& link() { return link_; }
  std::int32_t portNumber() const { return portNumber_; }
  std::int32_t baudRate() const { return baudRate_; }
  // The port "Open" last opened, whether it is still open or not.
  const std::optional<transport::PortChoice>& openedChoice() const { return openedChoice_; }

 private:
  // A port whose device went away, until it is back.
  struct LostPort {
    transport::PortChoice choice;
    std::string name;       // as the trace names it
    std::string adapterId;  // the device's, when it was opened
    // When "Open" opened it: the trace's times count on from there once it
    // is back, never from a look for it that failed.
    link::ExchangeRecord::Clock::time_point openedAt;
    bool told = false;  // its box has been shown
  };

  // The line away from the panel's settings while one lives; the watch is
  // told when the first begins and the last ends.
  class LineAwayWhile {
   public:
    explicit LineAwayWhile(Panel& panel);
    ~LineAwayWhile();
    LineAwayWhile(const LineAwayWhile&) = delete;
    LineAwayWhile& operator=(const LineAwayWhile&) = delete;

   private:
    Panel& panel_;
  };

  // The value box text of a slider slot at a position.
  std::string ValueText(const model::CommandSlot& slot, std::int32_t position) const;
  void ShowError(std::string_view text);
  bool PortIsOpenOrSay();
  // An open port that may lead to a chain; otherwise says why not.
  bool ChainReachableOrSay();
  // The box for a broadcast that did not come back as asked (`name`: the
  // broadcast as the boxes call it).
  void ShowBroadcastFailure(const link::BroadcastResult& result, std::string_view name);
  // What a later action says while the port's device is gone.
  static std::string LostPortText(const LostPort& lost);
  // Called once "Open" has opened `choice`: what tells its device apart.
  void NoteOpenedDevice(const transport::PortChoice& choice);
  // The port "Open" opened has lost its device: closed and remembered as
  // gone, to be said by OnPortFailure.
  void LoseOpenedPort(const transport::CSerialException& error);
  // Opens the lost port again if its device is back, the line already away.
  bool OpenLostPort();
  // The steps of a search (camera_search.cpp).
  void SearchLine(const transport::PortChoice& choice, SearchProgress& progress,
                  CameraSearch& search);
  void SearchNetwork(const std::vector<std::string>& tries, SearchProgress& progress,
                     CameraSearch& search);
  // Asks addresses `from` to 7 for their version, into `hit`.
  void AskAddresses(SearchHit& hit, int from, SearchProgress& progress, int done, int total,
                    CameraSearch& search);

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
  // What told the device opened apart from another under its name: its
  // by-id name on Linux, its hardware id on Windows; empty when unknown.
  std::string openedAdapterId_;
  std::optional<LostPort> gone_;
  LineWatch* lineWatch_ = nullptr;
  int lineAway_ = 0;
  std::optional<CameraSearch> lastSearch_;
  // Set Camera Addresses was answered, and no question about a Network
  // Change has been asked since.
  bool addressesSet_ = false;
  // The link's count of Network Changes when last looked at: more since is
  // a burst not yet told.
  std::uint64_t networkChangesTold_ = 0;
};

// Runs one step of an operator action on `panel` as RunAction does, then
// hands the port failure that ended it, if one did, to the panel.
template <typename Action>
void RunPanelStep(Panel& panel, Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (const transport::CSerialException& error) {
    ReportActionFailure(panel.messages(), &error);
    panel.OnPortFailure(error);
  } catch (const std::exception&) {
    ReportActionFailure(panel.messages(), nullptr);
  }
}

// Runs one operator action on `panel`: the action, then, once it is over
// and never inside it, the question a Network Change it saw may call for.
template <typename Action>
void RunPanelAction(Panel& panel, Action&& action) noexcept {
  RunPanelStep(panel, std::forward<Action>(action));
  RunPanelStep(panel, [&] { panel.OfferAddressSetAfterNetworkChange(); });
}

}  // namespace pelmar::panel
