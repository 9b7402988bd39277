#include "panel/share_camera.h"

#include <array>
#include <string>
#include <vector>

#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::panel {
namespace {

// The panel's serial line, when one is open.
const transport::CSerialPort* OpenSerialLine(link::ViscaLink& link) {
  const auto* serial = dynamic_cast<const transport::CSerialPort*>(&link.port());
  return serial && serial->IsOpen() ? serial : nullptr;
}

std::string ErrorText(const transport::CSerialException& e) {
  std::array<char, 256> text{};
  if (e.DescribeError(text.data(), text.size())) return text.data();
  return "error " + std::to_string(e.errorCode);
}

}  // namespace

ShareCamera::ShareCamera(Panel& panel, ShareHost& host, share::ShareSettings settings)
    : panel_(panel), host_(host), settings_(std::move(settings)) {}

bool ShareCamera::OnShareCamera(bool on) {
  pending_ = false;
  if (!on) {
    server_.reset();
    attached_.reset();
    Rearm();
    return false;
  }
  if (server_) return true;
  const transport::CSerialPort* line = OpenSerialLine(panel_.link());
  if (!line) {
    panel_.messages().ShowMessage(kNoSerialPortText, std::nullopt, model::MessageIcon::Information);
    return false;
  }
  if (!StartServer(line->systemHandle())) return false;
  attached_ = line->systemHandle();
  Rearm();
  return true;
}

void ShareCamera::ShareOnceOpen() {
  if (OpenSerialLine(panel_.link())) {
    OnShareCamera(true);
  } else {
    pending_ = true;
  }
}

void ShareCamera::FollowLine() {
  if (pending_) {
    if (OpenSerialLine(panel_.link())) OnShareCamera(true);
    return;
  }
  if (!server_) return;
  const transport::CameraPort& port = panel_.link().port();
  if (const transport::CSerialPort* line = OpenSerialLine(panel_.link())) {
    // Reopened after its device came back, or another port opened: the
    // controllers keep their sockets and are served on the line now open.
    if (attached_ != line->systemHandle()) {
      attached_ = line->systemHandle();
      server_->AttachLine(*attached_);
    }
  } else if (port.IsOpen()) {
    server_.reset();
    attached_.reset();
    panel_.messages().ShowMessage(kNetworkPortText, std::nullopt, model::MessageIcon::Information);
  } else if (attached_) {
    // Closed: its device gone, or an Open that failed. Sharing waits.
    attached_.reset();
    server_->DetachLine();
  }
  Rearm();
}

void ShareCamera::OnInput(std::intptr_t descriptor) {
  // Input reported under the box of a step's failure waits for its end.
  if (stepping_) return;
  FollowLine();
  if (!server_) return;
  const std::span<const std::intptr_t> handles = server_->Descriptors();
  std::array<bool, 1 + 3 + share::kMaxControllers> ready{};
  for (std::size_t i = 0; i < handles.size(); ++i) ready[i] = handles[i] == descriptor;
  Step(std::span<const bool>(ready.data(), handles.size()));
}

void ShareCamera::OnWake() {
  if (stepping_) return;
  FollowLine();
  if (!server_) return;
  Step({});
}

void ShareCamera::Step(std::span<const bool> ready) {
  stepping_ = true;
  try {
    server_->Step(ready);
  } catch (const transport::CSerialException& error) {
    // A line that fails stays readable (a hung-up line always is): it is
    // let go before any box, which would otherwise be reported again and
    // again under the box. Then it is said as an action's failure is, and
    // a device gone away closes the port until it is back, sharing waiting.
    attached_.reset();
    server_->DetachLine();
    Rearm();
    OnLineFailure(error);
  }
  stepping_ = false;
  FollowLine();
}

std::string ShareCamera::ListeningText() const {
  if (!server_) return {};
  std::string text = "Sharing on ";
  const std::vector<std::string> places = server_->ListeningTexts();
  for (std::size_t i = 0; i < places.size(); ++i) text += (i == 0 ? "" : ", ") + places[i];
  return text;
}

bool ShareCamera::StartServer(std::intptr_t line) {
  share::ShareSettings settings = settings_;
  for (;;) {
    try {
      server_.emplace(panel_.link(), line, settings);
      return true;
    } catch (const share::ListenFailure& e) {
      const std::string text =
          "Pelmar cannot listen for controllers on " + e.where + ": " + ErrorText(e);
      // Any free port helps only where a port of its own was asked for:
      // the form's port is what "where" starts with.
      std::uint16_t* port = e.where.starts_with("udp-raw:") && settings.udpRawPort
                                ? &*settings.udpRawPort
                            : e.where.starts_with("tcp:") && settings.tcpPort ? &*settings.tcpPort
                            : e.where.starts_with("udp:")                     ? &settings.udpPort
                                                                              : nullptr;
      if (!port || *port == 0) {
        panel_.messages().ShowMessage(text, model::kErrorCaption, model::MessageIcon::Error);
        return false;
      }
      if (!panel_.ShowMessageOffering(text, model::kErrorCaption, model::MessageIcon::Error,
                                      kAnyFreePortOffer)) {
        return false;
      }
      // The system picks; the menu shows which. The settings stay as the
      // operator gave them, so that the next start tries their port again.
      *port = 0;
    }
  }
}

void ShareCamera::OnLineFailure(const transport::CSerialException& error) {
  // A line that failed and is still open would only fail again.
  if (!panel_.NoteDeviceGone(error)) server_.reset();
}

void ShareCamera::Rearm() {
  if (!server_) {
    host_.WatchDescriptors({});
    host_.WakeAt(std::nullopt);
    return;
  }
  host_.WatchDescriptors(server_->Descriptors());
  host_.WakeAt(server_->Deadline());
}

}  // namespace pelmar::panel
