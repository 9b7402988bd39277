// A search's result in words: the box, the camera report and pelmar-cli
// find all say it the same way.
#include <cstdio>

#include "link/visca_link.h"
#include "panel/camera_search.h"
#include "transport/port_choice.h"

namespace pelmar::panel {
namespace {

// Pads with zeros to at least `digits` uppercase digits, so 0x4A at width 4 gives "004A". The
// width is a minimum: a larger value keeps its extra digits, up to the seven the buffer holds
// beside its terminator.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string Cameras(int count) {
  return std::to_string(count) + (count == 1 ? " camera" : " cameras");
}

std::string Milliseconds(std::chrono::milliseconds time) {
  return std::to_string(time.count()) + " ms";
}

// The first slow camera of the hit, if any.
const FoundCamera* FirstSlow(const SearchHit& hit) {
  // Only the first `cameraCount` entries of `cameras` count as found. The pointer returned points
  // into `hit` and is good only as long as the hit is.
  for (int i = 0; i < hit.cameraCount; ++i) {
    if (hit.cameras[static_cast<std::size_t>(i)].slow()) {
      return &hit.cameras[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

// "at 38400 baud" or "at tcp:10.0.0.9:5678".
std::string Where(const SearchHit& hit) {
  // A speed of 0 marks a hit without a line speed, which is then named by its port text.
  return hit.speed != 0 ? "at " + std::to_string(hit.speed) + " baud" : "at " + hit.portText;
}

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& items, std::string_view unit) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, and the last one gets " or ": three items
    // join as "a, b or c", two as "a or b". The unit follows once, after the whole list.
    if (i != 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  if (!unit.empty()) text += unit;
  return text;
}

// Ends with a line break because further bullets are appended to it; `kChainCheck` closes the list
// and so has none.
constexpr std::string_view kLineChecks =
    "Check next:\n"
    "- the cable: VISCA needs its own (RS-232 crossed, or RS-422 wired for it), plugged in at "
    "both ends\n"
    "- the camera's power, and that its control port is set to the interface it is wired for\n"
    "- that Pelmar may use the port (on Linux: membership of the dialout group)\n";
// Windows has no dialout group: there a COM port that opens but carries
// nothing is most often an adapter whose driver is missing or failing.
constexpr std::string_view kComPortChecks =
    "- that Device Manager lists the adapter under \"Ports (COM & LPT)\" with this COM number "
    "and no warning sign; if it does not, install the driver from the adapter's maker\n";
constexpr std::string_view kChainCheck =
    "- a daisy chain that was never addressed: Set Camera Addresses, then Find Camera again";

constexpr std::string_view kNetworkChecks =
    "Check next:\n"
    "- the camera's network address, and that the camera is on that network\n"
    "- that VISCA over IP is switched on in the camera's settings, and on which port\n"
    "- a firewall between this computer and the camera";

}  // namespace

// One line per camera across the hits, with five tab-separated fields: address, vendor, model,
// ROM, sockets. A hit without cameras adds no line.
std::vector<std::string> FoundCameraLines(const CameraSearch& search) {
  std::vector<std::string> lines;
  for (const SearchHit& hit : search.hits) {
    for (int i = 0; i < hit.cameraCount; ++i) {
      const FoundCamera& c = hit.cameras[static_cast<std::size_t>(i)];
      if (!c.versionKnown) {
        // Dashes fill the four version fields, so that each line splits into the same number of
        // columns.
        lines.push_back(std::to_string(c.address) + "\t-\t-\t-\t-");
        continue;
      }
      // The address is decimal and the rest hexadecimal, sockets included: 2 sockets read "02"
      // here, but "2 sockets" in SearchResultText.
      lines.push_back(std::to_string(c.address) + '\t' + Hex(c.version.vendor, 4) + '\t' +
                      Hex(c.version.model, 4) + '\t' + Hex(c.version.rom, 4) + '\t' +
                      Hex(c.version.sockets, 2));
    }
  }
  return lines;
}

std::string SearchSummary(const CameraSearch& search) {
  // Checked before the hits, so a cancelled search reports none of what it had found.
  if (search.cancelled) return "search cancelled";
  std::string text;
  for (const SearchHit& hit : search.hits) {
    if (!text.empty()) text += " and ";
    if (hit.cameraCount == 0) {
      text += "a chain answered " + Where(hit) + ", but no camera at an address";
      continue;
    }
    text += Cameras(hit.cameraCount) + " " + Where(hit);
    // The one-line summary names just the first slow camera of a hit; SearchResultText marks each
    // of them.
    if (const FoundCamera* slow = FirstSlow(hit)) {
      text += "; camera " + std::to_string(slow->address) + " answers slowly, after " +
              Milliseconds(slow->replyTime);
    }
  }
  return text.empty() ? "no camera answered" : text;
}

std::string SearchResultText(const CameraSearch& search) {
  if (search.cancelled) return "The search was cancelled.";
  std::string text;
  for (const SearchHit& hit : search.hits) {
    if (!text.empty()) text += "\n\n";
    if (hit.cameraCount == 0) {
      text += "The line answered " + Where(hit) + " on " + search.portName +
              " (the IF_Clear came back round), but no camera answered at an address from 1 to "
              "7: Set Camera Addresses, then Find Camera again.";
      continue;
    }
    text += Cameras(hit.cameraCount) + " answered " + Where(hit);
    // Without a speed, Where has already given the port text, so the port is not named a second
    // time.
    if (hit.speed != 0) text += " on " + search.portName;
    text += ':';
    for (int i = 0; i < hit.cameraCount; ++i) {
      const FoundCamera& c = hit.cameras[static_cast<std::size_t>(i)];
      if (!c.versionKnown) {
        text += "\nCamera " + std::to_string(c.address) + ": answers, but gives no version";
      } else {
        text += "\nCamera " + std::to_string(c.address) + ": vendor 0x" + Hex(c.version.vendor, 4) +
                ", model 0x" + Hex(c.version.model, 4) + ", ROM 0x" + Hex(c.version.rom, 4) + ", " +
                std::to_string(c.version.sockets) +
                (c.version.sockets == 1 ? " socket" : " sockets");
      }
      // Stands outside the version branch, so a slow camera is marked whether or not it gave a
      // version.
      if (c.slow()) text += " (slow: answered after " + Milliseconds(c.replyTime) + ")";
    }
    // Explained once per hit, below its camera list, however many of its cameras are slow.
    if (FirstSlow(hit)) {
      text += "\n\nA slow camera, not a chain without addresses: it answers later than the " +
              Milliseconds(link::ViscaLink::kReplyWait) +
              " the panel waits for a reply, so the panel reads none of its replies (\"No VISCA "
              "response message\" with Reply Support on). Its commands still reach it.";
    }
  }
  // Any hit, even a chain with no camera at an address, ends the text here; the checks below are
  // for a search that nothing answered.
  if (!text.empty()) return text;
  if (!search.network) {
    return "No camera answered on " + search.portName + " at " +
           Alternatives(search.tried, " baud") + ".\n\n" + std::string(kLineChecks) +
           std::string(transport::SystemNamesComPorts() ? kComPortChecks : "") +
           std::string(kChainCheck);
  }
  text = "No camera answered at " + Alternatives(search.tried, "") + '.';
  for (const std::string& failure : search.failures) text += '\n' + failure;
  return text + "\n\n" + std::string(kNetworkChecks);
}

// An empty result means there is nothing to ask, as no hit has a camera.
std::string UseQuestion(const CameraSearch& search) {
  const SearchHit* hit = search.FirstHitWithCamera();
  if (!hit) return {};
  // Built apart from Where, whose leading "at " would not fit after "Use": the question reads "Use
  // 38400 baud and camera address 1?".
  const std::string where = hit->speed != 0 ? std::to_string(hit->speed) + " baud" : hit->portText;
  return "Use " + where + " and camera address " + std::to_string(hit->cameras[0].address) + '?';
}

}  // namespace pelmar::panel
