#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "panel/station.h"
#include "share/share_server.h"
#include "share/share_settings.h"

namespace pelmar::panel {

// What a window does for a shared camera: it watches descriptors for input
// and keeps one wake-up, and tells ShareCamera when either comes. Nothing
// else wakes the server, so that a camera shared while idle costs no CPU.
class ShareHost {
 public:
  using Clock = std::chrono::steady_clock;
  // Watches these for input from now on, in place of those before (none:
  // nothing). The span is good until the next call.
  virtual void WatchDescriptors(std::span<const std::intptr_t> descriptors) = 0;
  // One wake-up at `when` (at once when it has passed), in place of the one
  // before; none: no wake-up.
  virtual void WakeAt(std::optional<Clock::time_point> when) = 0;

 protected:
  ~ShareHost() = default;
};

// "Share Camera on the Network", for any window: when sharing may start and
// what the boxes say, and the share server on the panel's serial line,
// which follows the line through Open, a device gone and back, and a search.
// It is the panel's LineWatch while it lives: while an action has the line
// away from the panel's settings the controllers wait, unheard, and nothing
// of theirs is read or written there.
class ShareCamera final : private LineWatch {
 public:
  static constexpr std::string_view kNoSerialPortText =
      "Open a serial port first: a network camera is shared by its own address";
  static constexpr std::string_view kNetworkPortText =
      "Sharing has stopped: the port opened is a network camera, which is shared by its own "
      "address";

  // The second button of the box that says a port cannot be had.
  static constexpr std::string_view kAnyFreePortOffer = "Share on Any Free Port";

  ShareCamera(Station& station, ShareHost& host, share::ShareSettings settings = {});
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
  // Where controllers reach the camera while it is shared, as the windows'
  // menus show it: "Sharing on udp:127.0.0.1:52381" (each port the server
  // listens on, chosen ones included); empty while nothing listens.
  std::string ListeningText() const;

  // A watched descriptor has input.
  void OnInput(std::intptr_t descriptor);
  // The wake-up has come.
  void OnWake();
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
  ShareHost& host_;
  share::ShareSettings settings_;
  std::optional<share::ShareServer> server_;
  bool pending_ = false;
  // The line's descriptor the server reads, while it has one.
  std::optional<std::intptr_t> attached_;
  bool stepping_ = false;
  // An action has the line away from the panel's settings.
  bool held_ = false;
};

}  // namespace pelmar::panel
