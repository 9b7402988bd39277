#pragma once

#include <optional>
#include <string>

#include "link/exchange_log.h"
#include "panel/panel_access.h"
#include "panel/port_loss.h"
#include "transport/port_choice.h"
#include "transport/serial_exception.h"

namespace pelmar::panel {

// A serial port whose device went away (a USB adapter pulled out, a camera
// powered off) is closed at once, which lets the system give the device
// back under the same name; it is opened again, with the same settings,
// once the same device is back.
class LostPort final : public PortLoss {
 public:
  explicit LostPort(PanelAccess& panel) : panel_(panel) {}
  LostPort(const LostPort&) = delete;
  LostPort& operator=(const LostPort&) = delete;

  // As a freshly created window has it: nothing opened, nothing lost.
  void StartUp();

  bool deviceGone() const override { return gone_.has_value(); }
  // Says nothing: a window calls it whenever the system's devices change,
  // and every action calls it before it needs the port.
  bool ReopenLostPort() override;
  std::string GoneText() const override;
  void ForgetLostPort() override { gone_.reset(); }
  // What tells the device opened apart from another under its name.
  void NoteOpenedDevice(const transport::PortChoice& choice) override;

  // Told of the port failure that ended an action, after its box (see
  // RunPanelAction): a device gone away closes the port and is said once.
  void OnPortFailure(const transport::CSerialException& error);
  // The same for a failure that no action of the operator's met (a
  // controller's turn on a shared line): a device gone away closes the port
  // and is recorded for the traffic view, with no box, so that nothing waits
  // on the operator; their next action on the port hears that it is gone.
  // Whether the device is gone now.
  bool NoteDeviceGone(const transport::CSerialException& error);

  // For an action that has the line away itself (a search): the port "Open"
  // opened has lost its device, closed and remembered as gone, to be said
  // by OnPortFailure.
  void LoseOpenedPort(const transport::CSerialException& error);
  // Opens the lost port again if its device is back, the line already away.
  bool OpenLostPort();

 private:
  // A port whose device went away, until it is back.
  struct Gone {
    transport::PortChoice choice;
    std::string name;       // as the trace names it
    std::string adapterId;  // the device's, when it was opened
    // When "Open" opened it: the trace's times count on from there once it
    // is back, never from a look for it that failed.
    link::ExchangeRecord::Clock::time_point openedAt;
    bool told = false;  // its box has been shown
  };

  PanelAccess& panel_;
  // What told the device opened apart from another under its name: its
  // by-id name on Linux, its hardware id on Windows; empty when unknown.
  std::string openedAdapterId_;
  std::optional<Gone> gone_;
};

}  // namespace pelmar::panel
