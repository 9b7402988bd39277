// A serial port whose device goes away mid-session: closed at once, said
// once, and opened again with the same settings once the same device is
// back, with nothing sent on it until the operator acts.
#include "panel/lost_port.h"

#include "panel/control_ids.h"
#include "transport/port_choice.h"
#include "transport/port_description.h"

namespace pelmar::panel {
namespace {

// The name that tells the device at `choice` apart from any other that the
// system may give the same name: empty when the system gives none (a pty,
// a port without a by-id link) or when nothing is there now.
std::string AdapterIdAt(const transport::PortChoice& choice) {
  const std::vector<transport::PortDescription> ports = transport::DescribePresentPorts();
  const transport::PortDescription* port = transport::FindPresentPort(choice, ports);
  return port ? port->adapterId : std::string();
}

}  // namespace

void LostPort::StartUp() {
  openedAdapterId_.clear();
  gone_.reset();
}

std::string LostPort::GoneText() const {
  const Gone& lost = *gone_;
  const std::string now = lost.adapterId.empty() ? std::string() : AdapterIdAt(lost.choice);
  if (!now.empty() && now != lost.adapterId) {
    return "Another device is at " + lost.name + " now (" + now +
           "), not the one that was opened: press Open to use it";
  }
  return "The device of port " + lost.name + " is gone: Pelmar opens it again when it is back";
}

void LostPort::NoteOpenedDevice(const transport::PortChoice& choice) {
  // A network camera is reached by its address: no device to look up.
  openedAdapterId_ =
      choice.kind == transport::PortChoice::Kind::Network ? std::string() : AdapterIdAt(choice);
}

void LostPort::LoseOpenedPort(const transport::CSerialException& error) {
  link::ViscaLink& link = panel_.link();
  const transport::PortChoice& opened = *panel_.openedChoice();
  Gone lost{opened, transport::PortName(opened), openedAdapterId_, link.log().portOpenedAt()};
  // Every later call on the dead handle fails the same way, and while it
  // stays open the system gives the device back under another name.
  link.port().Close();
  link.RecordPortGone(lost.name, error);
  gone_ = std::move(lost);
}

bool LostPort::NoteDeviceGone(const transport::CSerialException& error) {
  if (gone_) return true;
  const std::optional<transport::PortChoice>& opened = panel_.openedChoice();
  if (!transport::DeviceGone(error) || !opened ||
      opened->kind == transport::PortChoice::Kind::Network || !panel_.link().port().IsOpen()) {
    return false;
  }
  LoseOpenedPort(error);
  return true;
}

void LostPort::OnPortFailure(const transport::CSerialException& error) {
  if (!NoteDeviceGone(error) || gone_->told) return;
  gone_->told = true;
  panel_.messages().ShowMessage(
      "The device of port " + gone_->name +
          " is gone. Pelmar opens it again, with the same settings, when it "
          "is back.",
      std::nullopt, model::MessageIcon::Warning);
}

bool LostPort::ReopenLostPort() {
  // A search has the line: a device back meanwhile is opened once the
  // search has put the port back.
  if (!gone_ || panel_.lineAway()) return false;
  const LineAwayWhile away(panel_);
  return OpenLostPort();
}

bool LostPort::OpenLostPort() {
  if (!gone_) return false;
  link::ViscaLink& link = panel_.link();
  const std::int32_t baudRate = panel_.baudRate();
  // A device known by a name of its own comes back under that name or not
  // at all: another one at the same number is not opened unasked.
  if (!gone_->adapterId.empty() && AdapterIdAt(gone_->choice) != gone_->adapterId) return false;
  try {
    panel_.OpenPort(gone_->choice, baudRate);
  } catch (const transport::CSerialException&) {
    link.port().Close();
    return false;
  }
  // Noted only once it is open: a look that fails changes nothing the
  // trace shows. A search made while the device was gone may have noted
  // another port since.
  link.log().NotePortOpened(gone_->name, gone_->openedAt);
  link.RecordPortBack(gone_->name, baudRate);
  gone_.reset();
  panel_.view().EnableControl(kConnectButton, panel_.settings().replySupport != 0);
  return true;
}

}  // namespace pelmar::panel
