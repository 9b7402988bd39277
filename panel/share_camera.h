#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "panel/host.h"
#include "panel/station.h"
#include "share/share_server.h"
#include "share/share_settings.h"

namespace pelmar::panel {

// The system's words for a failure of the line or of a socket.
std::string ShareErrorText(const transport::CSerialException& error);

// What sharing says, and where. A window says it in boxes and in the
// traffic view (ShareCamera's own voice, when none is given); pelmar-cli
// says it in its output. Only the words differ: when sharing starts, waits
// and stops is ShareCamera's alone.
class ShareVoice {
 public:
  // Sharing was asked for with no serial line open (a network camera's port
  // or none).
  virtual void NoSerialLine() = 0;
  // A listener could not be had at `failure.where`, for `reason`. With
  // `offer`, the form's port was the operator's own: whether to try again on
  // any free port instead.
  virtual bool CannotListen(const share::ListenFailure& failure, const std::string& reason,
                            bool offer) = 0;
  // The server listens now; the operator turned sharing off, its sockets
  // closed.
  virtual void Listening(const share::ShareServer& server) = 0;
  virtual void Stopped() = 0;
  // A network camera was opened while sharing: it has stopped.
  virtual void NetworkCameraOpened() = 0;
  // The line failed under a controller's turn, the trace as far as the
  // failing step: whether its device went away (sharing waits for it);
  // otherwise sharing ends.
  virtual bool LineFailed(const transport::CSerialException& error) = 0;
  // The line is taken again after it was gone or closed.
  virtual void LineTaken() {}

 protected:
  ~ShareVoice() = default;
};

// "Share Camera on the Network", for any window and the scripted panel:
// when sharing may start and what is said of it, and the share server on
// the panel's serial line, which follows the line through Open, a device
// gone and back, and a search.
// It is the panel's LineWatch while it lives: while an action has the line
// away from the panel's settings the controllers wait, unheard, and nothing
// of theirs is read or written there. The front end's host wakes it for the
// server's descriptors and deadline, and for nothing else.
class ShareCamera final : public HostClient, private LineWatch, private ShareVoice {
 public:
  static constexpr std::string_view kNoSerialPortText =
      "Open a serial port first: a network camera is shared by its own address";
  static constexpr std::string_view kNetworkPortText =
      "Sharing has stopped: the port opened is a network camera, which is shared by its own "
      "address";

  // The second button of the box that says a port cannot be had.
  static constexpr std::string_view kAnyFreePortOffer = "Share on Any Free Port";

  ShareCamera(Station& station, Host& host, share::ShareSettings settings = {});
  // Saying what happens as `voice` says it.
  ShareCamera(Station& station, Host& host, ShareVoice& voice, share::ShareSettings settings = {});
  ~ShareCamera();
  ShareCamera(const ShareCamera&) = delete;
  ShareCamera& operator=(const ShareCamera&) = delete;

  // The window's item, checked (`on`) or unchecked: starts the server on the
  // open serial line, or says in a box why not; stops it, its sockets
  // closed. Whether the item is checked afterwards.
  bool OnShareCamera(bool on);
  // Where the next start listens: UDP 52381 encapsulated, on the loopback,
  // unless told (a test takes any free port).
  void SetSettings(const share::ShareSettings& settings) { settings_ = settings; }
  // --share: on as soon as a serial port is open (at once when one is).
  void ShareOnceOpen();
  // Whether the item shows checked: sharing, or waiting to, as --share asked.
  bool checked() const { return server_.has_value() || pending_; }
  const share::ShareServer* server() const { return server_ ? &*server_ : nullptr; }
  // What the server turned away, the last server's once it has stopped.
  share::ShareCounts counts() const { return server_ ? server_->counts() : lastCounts_; }
  // Where controllers reach the camera while it is shared, as the windows'
  // menus show it: "Sharing on udp:127.0.0.1:52381" (each port the server
  // listens on, chosen ones included); empty while nothing listens.
  std::string ListeningText() const;

  // HostClient: a watched descriptor has input; the wake-up has come.
  void OnInput(std::intptr_t descriptor) override;
  void OnWake() override;
  // After every operator action and every change of the system's devices:
  // the port may have been opened, closed, lost or reopened. Sharing moves
  // with the serial line, waits while it is closed or its device is gone,
  // and stops, saying so, when a network camera is opened. Nothing while an
  // action has the line away.
  void FollowLine();

 private:
  // LineWatch: the search, Open or reopen under way, and its end.
  void LineAway() override;
  void LineBack() override;
  void Step(std::span<const bool> ready);
  // Where the server listens, each place as pelmar-cli prints it, joined by ", ".
  std::string ListeningPlaces() const;
  void Rearm();
  void StopServer();
  // ShareVoice: a window's boxes and traffic notes.
  void NoSerialLine() override;
  bool CannotListen(const share::ListenFailure& failure, const std::string& reason,
                    bool offer) override;
  void Listening(const share::ShareServer& server) override;
  void Stopped() override;
  void NetworkCameraOpened() override;
  bool LineFailed(const transport::CSerialException& error) override;
  // Starts the server on `line` as `settings_` say; when a port cannot be
  // had, says so in a box that offers any free port instead, and tries
  // again on one when the operator takes it. Whether it listens.
  bool StartServer(std::intptr_t line);
  // The line failed under a controller's turn: no box, since nobody asked
  // for it and the controllers would wait behind it. The failure is in the
  // traffic view; a device gone away closes the port until it is back,
  // sharing waiting, and any other failure ends the share.
  void OnLineFailure(const transport::CSerialException& error);

  Panel& panel_;
  LostPort& lostPort_;
  Host& host_;
  ShareVoice& voice_;
  share::ShareSettings settings_;
  std::optional<share::ShareServer> server_;
  share::ShareCounts lastCounts_;
  bool pending_ = false;
  // The line's descriptor the server reads, while it has one.
  std::optional<std::intptr_t> attached_;
  bool stepping_ = false;
  // An action has the line away from the panel's settings.
  bool held_ = false;
};

}  // namespace pelmar::panel
