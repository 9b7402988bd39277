#pragma once

#include <string>

#include "transport/port_choice.h"

namespace pelmar::panel {

// What the panel asks of whoever follows the device of the port "Open"
// opened (LostPort), so that the panel's own actions need not know how a
// device gone away is told apart and waited out.
class PortLoss {
 public:
  // The port is closed because its device went away, until it is back.
  virtual bool deviceGone() const = 0;
  // Opens the lost port again if its device is back; true when it did.
  virtual bool ReopenLostPort() = 0;
  // What an action on the port says while its device is gone.
  virtual std::string GoneText() const = 0;
  // "Open" is about to open a port: a device lost before is forgotten.
  virtual void ForgetLostPort() = 0;
  // "Open" has opened `choice`.
  virtual void NoteOpenedDevice(const transport::PortChoice& choice) = 0;

 protected:
  ~PortLoss() = default;
};

}  // namespace pelmar::panel
