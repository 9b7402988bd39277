#include "panel/share_camera.h"

#include <array>
#include <string>
#include <vector>

#include "transport/serial_exception.h"

namespace pelmar::panel {
namespace {

// The panel's serial line, when one is open.
std::optional<std::intptr_t> OpenSerialLine(link::ViscaLink& link) {
  return link.port().ShareableLine();
}

}  // namespace

std::string ShareErrorText(const transport::CSerialException& e) {
  std::array<char, 256> text{};
  if (e.DescribeError(text.data(), text.size())) return text.data();
  return "error " + std::to_string(e.errorCode);
}

ShareCamera::ShareCamera(Station& station, Host& host, share::ShareSettings settings)
    : panel_(station.panel),
      lostPort_(station.lostPort),
      host_(host),
      voice_(*this),
      settings_(std::move(settings)) {
  panel_.SetLineWatch(this);
}

ShareCamera::ShareCamera(Station& station, Host& host, ShareVoice& voice,
                         share::ShareSettings settings)
    : panel_(station.panel),
      lostPort_(station.lostPort),
      host_(host),
      voice_(voice),
      settings_(std::move(settings)) {
  panel_.SetLineWatch(this);
}

ShareCamera::~ShareCamera() {
  host_.Forget(*this);
  if (panel_.lineWatch() == this) panel_.SetLineWatch(nullptr);
}

void ShareCamera::StopServer() {
  if (server_) lastCounts_ = server_->counts();
  server_.reset();
  attached_.reset();
}

bool ShareCamera::OnShareCamera(bool on) {
  pending_ = false;
  if (!on) {
    if (server_) voice_.Stopped();
    StopServer();
    Rearm();
    return false;
  }
  if (server_) return true;
  if (held_) {
    // The port open now is the action's, not the panel's: sharing starts
    // on the panel's line once it is back.
    pending_ = true;
    return true;
  }
  const std::optional<std::intptr_t> line = OpenSerialLine(panel_.link());
  if (!line) {
    voice_.NoSerialLine();
    return false;
  }
  if (!StartServer(*line)) return false;
  attached_ = line;
  voice_.Listening(*server_);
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
  if (held_) return;
  if (pending_) {
    if (OpenSerialLine(panel_.link())) OnShareCamera(true);
    return;
  }
  if (!server_) return;
  const transport::CameraPort& port = panel_.link().port();
  if (const std::optional<std::intptr_t> line = OpenSerialLine(panel_.link())) {
    // Reopened after its device came back, or another port opened: the
    // controllers keep their sockets and are served on the line now open.
    if (attached_ != line) {
      const bool wasDetached = !server_->lineAttached();
      attached_ = line;
      server_->AttachLine(*attached_);
      if (wasDetached) voice_.LineTaken();
    }
  } else if (port.IsOpen()) {
    StopServer();
    voice_.NetworkCameraOpened();
  } else if (attached_) {
    // Closed: its device gone, or an Open that failed. Sharing waits.
    attached_.reset();
    server_->DetachLine();
  }
  Rearm();
}

void ShareCamera::LineAway() {
  held_ = true;
  if (server_) {
    // The turn under way is answered while the line is still as the panel
    // has it; the turns waiting keep their places.
    server_->YieldToPanel();
    // What the action reads at other settings, or from another port, is
    // nobody's completion: the server hears none of it.
    panel_.link().SetLineTurns(nullptr);
  }
  // Unwatched, so that no notice comes of a descriptor the action closes,
  // and what controllers send waits in their sockets.
  host_.Watch(*this, {});
  host_.WakeAt(*this, std::nullopt);
}

void ShareCamera::LineBack() {
  held_ = false;
  if (server_) {
    panel_.link().SetLineTurns(&*server_);
    // The line was closed and opened again, perhaps at other settings and
    // under the same descriptor number: it is taken afresh and watched
    // anew. A network camera the panel opened stops sharing, with its box,
    // at the FollowLine after the action.
    if (const std::optional<std::intptr_t> line = OpenSerialLine(panel_.link())) {
      const bool wasDetached = !server_->lineAttached();
      attached_ = line;
      server_->AttachLine(*attached_);
      if (wasDetached) voice_.LineTaken();
    } else if (attached_) {
      attached_.reset();
      server_->DetachLine();
    }
  }
  Rearm();
}

void ShareCamera::OnInput(std::intptr_t descriptor) {
  // Input reported under the box of a step's failure waits for its end, and
  // a notice queued before the line went away waits for its return.
  if (stepping_ || held_) return;
  FollowLine();
  if (!server_) return;
  const std::span<const std::intptr_t> handles = server_->Descriptors();
  std::array<bool, 1 + 3 + share::kMaxControllers> ready{};
  for (std::size_t i = 0; i < handles.size(); ++i) ready[i] = handles[i] == descriptor;
  Step(std::span<const bool>(ready.data(), handles.size()));
}

void ShareCamera::OnWake() {
  if (stepping_ || held_) return;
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
    // let go at once, or it would be reported again and again. A
    // controller's message is no operator's action, so no box waits for
    // anyone: a device gone away closes the port until it is back, sharing
    // waiting, and the traffic view says what happened.
    attached_.reset();
    server_->DetachLine();
    Rearm();
    OnLineFailure(error);
  }
  stepping_ = false;
  FollowLine();
}

std::string ShareCamera::ListeningText() const {
  return server_ ? "Sharing on " + ListeningPlaces() : std::string();
}

std::string ShareCamera::ListeningPlaces() const {
  std::string places;
  for (const std::string& text : server_->ListeningTexts()) {
    places += (places.empty() ? "" : ", ") + text;
  }
  return places;
}

bool ShareCamera::StartServer(std::intptr_t line) {
  share::ShareSettings settings = settings_;
  for (;;) {
    try {
      server_.emplace(panel_.link(), line, settings);
      return true;
    } catch (const share::ListenFailure& e) {
      // Any free port helps only where a port of its own was asked for:
      // the form's port is what "where" starts with.
      std::uint16_t* port = e.where.starts_with("udp-raw:") && settings.udpRawPort
                                ? &*settings.udpRawPort
                            : e.where.starts_with("tcp:") && settings.tcpPort ? &*settings.tcpPort
                            : e.where.starts_with("udp:")                     ? &settings.udpPort
                                                                              : nullptr;
      const bool offer = port && *port != 0;
      if (!voice_.CannotListen(e, ShareErrorText(e), offer) || !offer) return false;
      // The system picks; the menu shows which. The settings stay as the
      // operator gave them, so that the next start tries their port again.
      *port = 0;
    }
  }
}

void ShareCamera::OnLineFailure(const transport::CSerialException& error) {
  if (voice_.LineFailed(error)) return;
  // A line that failed and is still open would only fail again: sharing
  // stops, and nothing of it is watched any more (a failed line stays
  // readable and would wake the window for ever).
  StopServer();
  Rearm();
}

void ShareCamera::Rearm() {
  if (!server_) {
    host_.Watch(*this, {});
    host_.WakeAt(*this, std::nullopt);
    return;
  }
  // The server lists the line first while it has one.
  Watched watched;
  watched.handles = server_->Descriptors();
  if (server_->lineAttached() && !watched.handles.empty()) watched.line = watched.handles.front();
  watched.lookEvery = server_->LineLookEvery();
  host_.Watch(*this, watched);
  host_.WakeAt(*this, server_->Deadline());
}

void ShareCamera::NoSerialLine() {
  panel_.messages().ShowMessage(kNoSerialPortText, std::nullopt, model::MessageIcon::Information);
}

bool ShareCamera::CannotListen(const share::ListenFailure& failure, const std::string& reason,
                               bool offer) {
  const std::string text =
      "Pelmar cannot listen for controllers on " + failure.where + ": " + reason;
  if (!offer) {
    panel_.messages().ShowMessage(text, model::kErrorCaption, model::MessageIcon::Error);
    return false;
  }
  return panel_.ShowMessageOffering(text, model::kErrorCaption, model::MessageIcon::Error,
                                    kAnyFreePortOffer);
}

void ShareCamera::Listening(const share::ShareServer& /*server*/) {
  panel_.link().RecordNote("sharing the camera with VISCA over IP controllers on " +
                           ListeningPlaces());
}

void ShareCamera::Stopped() {
  // Said in the traffic, as the item's tick alone says nothing of it.
  panel_.link().RecordNote("sharing stopped: the controllers' sockets are closed");
}

void ShareCamera::NetworkCameraOpened() {
  panel_.messages().ShowMessage(kNetworkPortText, std::nullopt, model::MessageIcon::Information);
}

bool ShareCamera::LineFailed(const transport::CSerialException& error) {
  if (lostPort_.NoteDeviceGone(error)) return true;
  panel_.link().RecordNote("sharing stopped: the shared line failed: " + ShareErrorText(error));
  return false;
}

}  // namespace pelmar::panel
