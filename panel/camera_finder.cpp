// Find Camera: which speed, which addresses, which camera. Everything it
// sends changes nothing in a camera: the IF_Clear broadcast (a camera only
// empties its command buffers) and the version inquiry.
#include "panel/camera_finder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "transport/port_choice.h"

namespace pelmar::panel {
namespace {

// Where a network camera is looked for when no port is named: each form on
// the port cameras of that form ship with.
struct NetworkTry {
  std::string_view prefix;
  std::uint16_t port;
};
constexpr std::array<NetworkTry, 3> kNetworkTries{{
    {"udp:", 52381},
    {"udp-raw:", 1259},
    {"tcp:", 5678},
}};

// A port box text that names a host and nothing else ("camera.local",
// "10.0.0.9", "[fe80::1]"): no port number, no path, no network form.
std::optional<std::string> HostAlone(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.front() == '/' || text.front() == '\\') return std::nullopt;
  if (transport::ParseComPortName(text)) return std::nullopt;
  bool namesMore = false;  // a dot, a colon or a letter: more than a port number
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']' && c != '_') {
      return std::nullopt;
    }
    if (!std::isdigit(u)) namesMore = true;
  }
  if (!namesMore || text.find("://") != std::string_view::npos) return std::nullopt;
  if (text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

std::string NetworkPortText(std::string_view prefix, const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(prefix) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The network forms to try: the one named with its port, or every form on
// its usual port when only a host is given.
std::vector<std::string> NetworkTries(const transport::PortChoice* named, const std::string& host) {
  if (named && named->network.service) return {named->text};
  std::vector<std::string> tries;
  for (const NetworkTry& t : kNetworkTries)
    tries.push_back(NetworkPortText(t.prefix, host, t.port));
  return tries;
}

// Adds the camera at `address` to the hit when it answered; true when it did.
bool Note(SearchHit& hit, int address, const link::VersionResult& reply) {
  if (!reply.cameraAnswered()) return false;
  hit.cameras[static_cast<std::size_t>(hit.cameraCount++)] = {address, reply.answered(),
                                                              reply.version, reply.replyTime};
  return true;
}

}  // namespace

void CameraFinder::AskAddresses(SearchHit& hit, int from, SearchProgress& progress, int done,
                                int total, CameraSearch& search) {
  // The cameras of one chain are alike: after a slow one the next is given
  // as long, until one does not answer.
  bool slowSoFar =
      hit.cameraCount > 0 && hit.cameras[static_cast<std::size_t>(hit.cameraCount - 1)].slow();
  for (int address = from; address <= protocol::kMaxChainCameras; ++address) {
    if (!progress.Continue("Asking camera " + std::to_string(address), done++, total)) {
      search.cancelled = true;
      return;
    }
    const std::optional<std::chrono::milliseconds> wait =
        slowSoFar ? std::make_optional(kSlowCameraWait) : std::nullopt;
    slowSoFar = Note(hit, address, panel_.link().InquireVersion(address, wait)) && slowSoFar;
  }
}

void CameraFinder::SearchLine(const transport::PortChoice& choice, SearchProgress& progress,
                              CameraSearch& search) {
  // The bar measures the speeds; once one answers, the addresses left.
  const int total = static_cast<int>(kSearchSpeeds.size());
  int done = 0;
  for (const std::int32_t speed : kSearchSpeeds) {
    const std::string speedText = std::to_string(speed);
    if (!progress.Continue("Trying " + speedText + " baud", done++, total)) {
      search.cancelled = true;
      return;
    }
    search.tried.push_back(speedText);
    try {
      panel_.OpenPort(choice, speed);
    } catch (const transport::CSerialException&) {
      search.neverOpened = search.tried.size() == 1;
      throw;
    }
    SearchHit hit;
    hit.portText = search.searched;
    hit.speed = speed;
    // The IF_Clear came back round: a camera, or a chain, is on the line.
    const bool lineAnswered =
        panel_.link()
            .SendBroadcast(protocol::Broadcast::InterfaceClear, SearchBroadcastWait(speed))
            .outcome == link::BroadcastResult::Outcome::Answered;
    // A camera that passes no broadcast back may still answer at its
    // address. Once the line has answered, a camera is there or a chain
    // never addressed: a slow camera is given time to tell them apart.
    Note(hit, 1,
         panel_.link().InquireVersion(
             1, lineAnswered ? std::make_optional(kSlowCameraWait) : std::nullopt));
    if (!lineAnswered && hit.cameraCount == 0) continue;
    AskAddresses(hit, 2, progress, done, done + protocol::kMaxChainCameras - 1, search);
    search.hits.push_back(hit);
    return;
  }
}

void CameraFinder::SearchNetwork(const std::vector<std::string>& tries, SearchProgress& progress,
                                 CameraSearch& search) {
  const int total = static_cast<int>(tries.size());
  int done = 0;
  for (const std::string& text : tries) {
    if (!progress.Continue("Trying " + text, done++, total)) {
      search.cancelled = true;
      return;
    }
    search.tried.push_back(text);
    const std::optional<transport::PortChoice> choice = transport::ReadPortChoice(text);
    if (!choice) continue;
    SearchHit hit;
    hit.portText = text;
    try {
      panel_.link().log().NotePortOpened(text);
      panel_.OpenPort(*choice, 0);
      Note(hit, 1, panel_.link().InquireVersion(1));
      if (hit.cameraCount == 0) continue;
      // A bridge to a serial line may have a chain behind it.
      if (panel_.link().port().ReachesChain()) AskAddresses(hit, 2, progress, done, total, search);
    } catch (const transport::CSerialException& e) {
      // A form the camera does not speak may refuse the connection or have
      // no such name; the search goes on to the next and says why at the end.
      std::array<char, kErrorTextCapacity> why{};
      e.DescribeError(why.data(), why.size());
      search.failures.push_back(text + ": " + why.data());
      continue;
    }
    search.hits.push_back(hit);
    if (search.cancelled) return;
  }
}

std::optional<CameraSearch> CameraFinder::FindCamera(SearchProgress& progress) {
  CameraSearch search;
  search.searched = panel_.view().GetControlText(kPortBox);
  const std::optional<transport::PortChoice> choice = transport::ReadPortChoice(search.searched);
  // "10.0.0.9" reads as port 10 to "Open"; a search looks for a host in it.
  std::optional<std::string> host;
  if (!choice || choice->kind == transport::PortChoice::Kind::Number) {
    host = HostAlone(search.searched);
  }
  if (!choice && !host) {
    ShowError(panel_, "Please select a comport!");
    return std::nullopt;
  }
  const transport::PortChoice* named =
      choice && choice->kind == transport::PortChoice::Kind::Network ? &*choice : nullptr;
  if (named) host = named->network.host;
  search.network = host.has_value();

  // The port goes back as the panel had it, whatever ends the search.
  const bool wasOpen = panel_.link().port().IsOpen();
  // The trace of the port put back counts on from the operator's "Open",
  // not from the end of the search.
  const auto openedAt = panel_.link().log().portOpenedAt();
  auto putBack = [&] {
    panel_.link().port().Close();
    if (wasOpen && panel_.openedChoice()) {
      panel_.link().log().NotePortOpened(transport::PortName(*panel_.openedChoice()), openedAt);
      panel_.OpenPort(*panel_.openedChoice(), panel_.baudRate());
    }
    panel_.view().EnableControl(kConnectButton,
                                panel_.link().port().IsOpen() && panel_.settings().replySupport);
  };
  // A device fault ends the search; it is said once the line is back (or
  // has failed to come back), as an action's failure is.
  std::optional<transport::CSerialException> fault;
  bool lineLost = false;
  std::string neverOpenedText;
  {
    // Whoever shares the line leaves it alone until it is put back.
    const LineAwayWhile away(panel_);
    try {
      panel_.link().port().Close();
      if (search.network) {
        SearchNetwork(NetworkTries(named, *host), progress, search);
      } else {
        search.portName = transport::PortName(*choice);
        panel_.link().log().NotePortOpened(search.portName);
        SearchLine(*choice, progress, search);
      }
    } catch (const transport::CSerialException& e) {
      fault = e;
      // The system's words alone ("No such file or directory") do not say
      // which device was tried.
      if (search.neverOpened) {
        std::array<char, kErrorTextCapacity> why{};
        e.DescribeError(why.data(), why.size());
        neverOpenedText = std::string(why.data()) + "\nFind Camera could not open " +
                          transport::PortTriedText(*choice) + ".";
      }
    }
    lastSearch_ = search;
    try {
      putBack();
    } catch (const transport::CSerialException& e) {
      panel_.view().EnableControl(kConnectButton, false);
      // The panel's own line, open before, does not open again and its
      // device has gone (during the search or since): a loss like any
      // other, waited out and said once.
      const transport::CSerialException& cause =
          fault && transport::DeviceGone(*fault) ? *fault : e;
      lineLost = wasOpen && panel_.openedChoice() &&
                 panel_.openedChoice()->kind != transport::PortChoice::Kind::Network &&
                 transport::DeviceGone(cause);
      if (lineLost) lostPort_.LoseOpenedPort(cause);
      if (!fault) fault = e;
    }
    // A device that came back while the search had the line was passed over.
    if (!wasOpen && lostPort_.deviceGone()) lostPort_.OpenLostPort();
  }
  progress.Finished();
  if (!fault) return search;
  // Said here, not raised: a fault on another port than the panel's, whose
  // line is back as it was, closes nothing.
  if (neverOpenedText.empty()) {
    ReportActionFailure(panel_.messages(), &*fault);
  } else {
    panel_.messages().ShowMessage(neverOpenedText, std::nullopt, model::MessageIcon::Error);
  }
  if (lineLost) lostPort_.OnPortFailure(*fault);
  return std::nullopt;
}

void CameraFinder::OnFindCamera(SearchProgress& progress) {
  const std::optional<CameraSearch> search = FindCamera(progress);
  if (!search || search->cancelled) return;
  const std::string text = SearchResultText(*search);
  if (!search->FirstCamera()) {
    panel_.messages().ShowMessage(text, std::nullopt, model::MessageIcon::Warning);
    return;
  }
  if (panel_.StopRequested()) return;
  if (panel_.view().AskYesNo(text + "\n\n" + UseQuestion(*search))) UseFoundCamera(*search);
}

void CameraFinder::UseFoundCamera(const CameraSearch& search) {
  const SearchHit* hit = search.FirstHitWithCamera();
  if (!hit) return;
  if (hit->speed != 0) {
    panel_.view().SetControlText(kSpeedBox, std::to_string(hit->speed));
  } else {
    panel_.view().SetControlText(kPortBox, hit->portText);
  }
  panel_.view().SetControlText(kAddressBox, std::to_string(hit->cameras[0].address));
  panel_.OnOpen();
}

}  // namespace pelmar::panel
