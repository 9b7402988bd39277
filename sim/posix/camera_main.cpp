// pelmar-camera: a virtual VISCA camera on a pseudo-terminal or a loopback
// socket. It prints what to type in the port box and serves until
// interrupted.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "sim/demo_camera.h"
#include "sim/posix/virtual_camera.h"
#include "system/stop_signals.h"

namespace {

// A refused option: what is wrong, then the usage.
int Refuse(const std::string& reason);

int Usage() {
  std::fprintf(
      stderr,
      "usage: pelmar-camera [--address 1-7 | --chain 1-7] "
      "[--style normal|silent|late|error|ack-only|foreign|unaddressed|no-ir-cut]\n"
      "                     [--paced] [--log]\n"
      "                     [--hang-up-after N] [--network-change] [--link PATH]\n"
      "                     [--vanish-after N [--return-after SECONDS]]\n"
      "                     [--delay MS] [--complete-after MS] [--speed BPS] [--version HEX]\n"
      "                     [--zero-values]\n"
      "                     [--udp PORT | --udp-raw PORT | --tcp PORT [--listen ADDRESS]]\n"
      "  --chain N       a daisy chain of N cameras: answers the Address Set as N cameras\n"
      "                  would, then addresses 1 to N; before it only address 1 answers.\n"
      "                  Without it one camera answers both broadcasts, the Address Set\n"
      "                  as 88 30 02 FF, and then answers at address 1\n"
      "  --speed BPS     run the line at BPS bit/s (1 to 4000000): at another speed the\n"
      "                  camera takes the bytes in but answers nothing; the default\n"
      "                  answers at any speed. Refused with --udp, --udp-raw, --tcp\n"
      "  --version HEX   the 7 bytes the version inquiry (8x 09 00 02 FF) answers:\n"
      "                  vendor, model, ROM version (2 each) and sockets, as 14 hex\n"
      "                  digits, spaces allowed; every camera of a chain alike.\n"
      "                  Default \"00 01 50 4D 01 00 02\": vendor 00 01, model 50 4D\n"
      "                  (\"PM\", no real product's), ROM 01 00, 2 sockets\n"
      "  --zero-values   answer every inquiry with 0 until a command sets its value;\n"
      "                  the default answers with the values of pelmar --demo's camera\n"
      "                  (power on, zoom 2048, white balance auto...), on every camera\n"
      "                  of a chain\n"
      "  --network-change  send a Network Change (x0 38 FF) before the first answer;\n"
      "                  SIGUSR1 sends one at any time\n"
      "  --udp PORT      VISCA over IP (8-byte header per message) on a UDP port\n"
      "  --udp-raw PORT  bare VISCA messages, one per datagram, on a UDP port\n"
      "  --tcp PORT      bare VISCA messages on a TCP port\n"
      "  --listen ADDR   the numeric IPv4 or IPv6 address to listen on (default 127.0.0.1,\n"
      "                  loopback only)\n"
      "  --style unaddressed  passes the broadcasts back but answers at no address, as a\n"
      "                  chain whose cameras were never addressed\n"
      "  --style no-ir-cut  normal answers, but the IR cut filter inquiry (09 04 01)\n"
      "                     gets a syntax error, as on a camera without the filter\n"
      "  --paced  take in and send bytes at the line speed set on the pty\n"
      "  --hang-up-after N  hang up the line on the Nth message, without answering it\n"
      "  --link PATH     make PATH a symbolic link to the pty and print PATH; removed\n"
      "                  on exit. An existing symbolic link is replaced, anything else\n"
      "                  refused. Refused with --udp, --udp-raw, --tcp\n"
      "  --vanish-after N  vanish on the Nth message, without answering it: the pty\n"
      "                  is closed on both sides (the client's reads and writes fail)\n"
      "                  and the link removed; on --tcp only that connection is\n"
      "                  closed and the next one served, N counted afresh for each\n"
      "  --return-after SECONDS  come back that long (fractions allowed, up to 3600)\n"
      "                  after vanishing: a new pty behind the same --link, the same\n"
      "                  behaviour and values, N counted afresh, a Network Change sent\n"
      "                  at once with --network-change; needs --vanish-after and --link\n"
      "  --delay MS           take MS milliseconds over each message before answering\n"
      "  --complete-after MS  send a command's completion MS milliseconds after its\n"
      "                       acknowledge, as a camera finishing a zoom does\n"
      "  --log    print each message and reply on stderr, decoded, in the columns\n"
      "           of pelmar-cli --trace (out: to the camera, in: from it)\n");
  return 2;
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "pelmar-camera: %s\n", reason.c_str());
  return Usage();
}

// A port number from 0 to 65535, given in full.
std::optional<int> PortNumber(const std::string& text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

// A duration in whole milliseconds, from 0 to a minute, given in full.
std::optional<int> Milliseconds(const std::string& text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 60000) {
    return std::nullopt;
  }
  return value;
}

// A line speed in bit/s from 1 to 4000000, given in full: 0 would hang the
// line up, and no serial driver runs faster than a few megabits.
std::optional<std::uint32_t> LineSpeed(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 4000000) {
    return std::nullopt;
  }
  return value;
}

// A count of messages from 1, given in full.
std::optional<std::size_t> MessageCount(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// Seconds from a millisecond to an hour, fractions allowed, given in full;
// in whole milliseconds.
std::optional<std::chrono::milliseconds> Seconds(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Written so that a NaN fails the range too.
  if (error != std::errc() || end != text.data() + text.size() ||
      !(value >= 0.001 && value <= 3600)) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(value * 1000));
}

// The version's 7 bytes as 14 hex digits; blanks between them are passed over.
std::optional<pelmar::sim::VersionBytes> VersionText(const std::string& text) {
  pelmar::sim::VersionBytes version{};
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    std::uint8_t nibble = 0;
    const auto [end, error] = std::from_chars(&c, &c + 1, nibble, 16);
    if (error != std::errc() || end != &c + 1 || digits >= 2 * version.size()) return std::nullopt;
    version[digits / 2] = static_cast<std::uint8_t>(version[digits / 2] << 4 | nibble);
    ++digits;
  }
  if (digits != 2 * version.size()) return std::nullopt;
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  using pelmar::sim::ReplyStyle;
  int address = 1;
  int chain = 0;  // cameras in the chain; 0: one camera at a fixed address
  bool log = false;
  pelmar::sim::Transport transport = pelmar::sim::Transport::Pty;
  int networkPort = 0;
  std::string listenAddress = "127.0.0.1";
  bool listenGiven = false;
  pelmar::sim::Behaviour behaviour;
  bool refuseIrCut = false;
  bool zeroValues = false;
  std::optional<pelmar::sim::VersionBytes> version;
  std::string linkPath;
  std::size_t vanishAfter = 0;
  std::chrono::milliseconds returnAfter{0};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--address" && i + 1 < argc) {
      address = std::atoi(argv[++i]);
      if (address < 1 || address > 7) return Usage();
    } else if (arg == "--chain" && i + 1 < argc) {
      chain = std::atoi(argv[++i]);
      if (chain < 1 || chain > 7) {
        return Refuse("--chain takes a number of cameras from 1 to 7, not '" +
                      std::string(argv[i]) + "'");
      }
    } else if (arg == "--network-change") {
      behaviour.networkChange = true;
    } else if (arg == "--style" && i + 1 < argc) {
      const std::string style = argv[++i];
      if (style == "normal")
        behaviour.style = ReplyStyle::Normal;
      else if (style == "silent")
        behaviour.style = ReplyStyle::Silent;
      else if (style == "late")
        behaviour.style = ReplyStyle::Late;
      else if (style == "error")
        behaviour.style = ReplyStyle::ErrorReply;
      else if (style == "ack-only")
        behaviour.style = ReplyStyle::AckOnly;
      else if (style == "foreign")
        behaviour.style = ReplyStyle::ForeignHeader;
      else if (style == "unaddressed")
        behaviour.style = ReplyStyle::Unaddressed;
      else if (style == "no-ir-cut")
        refuseIrCut = true;
      else
        return Usage();
    } else if ((arg == "--udp" || arg == "--udp-raw" || arg == "--tcp") && i + 1 < argc) {
      transport = arg == "--udp"       ? pelmar::sim::Transport::Udp
                  : arg == "--udp-raw" ? pelmar::sim::Transport::UdpRaw
                                       : pelmar::sim::Transport::Tcp;
      const std::optional<int> port = PortNumber(argv[++i]);
      if (!port) return Refuse(arg + " takes a port number from 0 to 65535, not '" + argv[i] + "'");
      networkPort = *port;
    } else if (arg == "--listen" && i + 1 < argc) {
      listenAddress = argv[++i];
      listenGiven = true;
    } else if (arg == "--hang-up-after" && i + 1 < argc) {
      const int count = std::atoi(argv[++i]);
      if (count < 1)
        return Refuse(arg + " takes a count of messages from 1, not '" + argv[i] + "'");
      behaviour.hangUpAfter = static_cast<std::size_t>(count);
    } else if (arg == "--link" && i + 1 < argc) {
      linkPath = argv[++i];
      if (linkPath.empty()) return Refuse("--link takes a path, not ''");
    } else if (arg == "--vanish-after" && i + 1 < argc) {
      const std::optional<std::size_t> count = MessageCount(argv[++i]);
      if (!count) return Refuse(arg + " takes a count of messages from 1, not '" + argv[i] + "'");
      vanishAfter = *count;
    } else if (arg == "--return-after" && i + 1 < argc) {
      const std::optional<std::chrono::milliseconds> seconds = Seconds(argv[++i]);
      if (!seconds) {
        return Refuse(arg + " takes seconds from 0.001 to 3600, fractions allowed, not '" +
                      argv[i] + "'");
      }
      returnAfter = *seconds;
    } else if ((arg == "--delay" || arg == "--complete-after") && i + 1 < argc) {
      const std::optional<int> ms = Milliseconds(argv[++i]);
      if (!ms) return Refuse(arg + " takes milliseconds from 0 to 60000, not '" + argv[i] + "'");
      (arg == "--delay" ? behaviour.processingDelay : behaviour.completeAfter) =
          std::chrono::milliseconds(*ms);
    } else if (arg == "--speed" && i + 1 < argc) {
      const std::optional<std::uint32_t> speed = LineSpeed(argv[++i]);
      if (!speed) {
        return Refuse(arg + " takes a line speed in bit/s from 1 to 4000000, not '" + argv[i] +
                      "'");
      }
      behaviour.lineSpeed = *speed;
    } else if (arg == "--version" && i + 1 < argc) {
      version = VersionText(argv[++i]);
      if (!version) {
        return Refuse(arg + " takes 7 bytes as 14 hex digits (GG GG HH HH JJ JJ KK), not '" +
                      argv[i] + "'");
      }
    } else if (arg == "--zero-values") {
      zeroValues = true;
    } else if (arg == "--paced") {
      behaviour.pacedLine = true;
    } else if (arg == "--log") {
      log = true;
    } else {
      return Usage();
    }
  }
  if (listenGiven && transport == pelmar::sim::Transport::Pty) {
    return Refuse("--listen needs --udp, --udp-raw or --tcp");
  }
  if (behaviour.lineSpeed != 0 && transport != pelmar::sim::Transport::Pty) {
    return Refuse("--speed is for the pty: --udp, --udp-raw and --tcp have no line speed");
  }
  const bool network = transport != pelmar::sim::Transport::Pty;
  if (!linkPath.empty() && network) {
    return Refuse("--link is for the pty: --udp, --udp-raw and --tcp have no device to link to");
  }
  if (returnAfter.count() != 0) {
    if (network) {
      return Refuse(
          "--return-after is for the pty: --tcp keeps listening, --udp and --udp-raw do not come "
          "back");
    }
    if (vanishAfter == 0) return Refuse("--return-after needs --vanish-after");
    // The new pty has another device; only the link leads a client to it.
    if (linkPath.empty()) return Refuse("--return-after needs --link");
  }
  // Blocked before the camera's thread starts, so that thread inherits the
  // mask and the signals reach sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Not a stop signal: it makes the camera send a Network Change.
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::unique_ptr<pelmar::sim::VirtualCamera> owned;
  try {
    owned = transport == pelmar::sim::Transport::Pty
                ? std::make_unique<pelmar::sim::VirtualCamera>(address, behaviour, linkPath)
                : std::make_unique<pelmar::sim::VirtualCamera>(
                      address, behaviour, transport, static_cast<std::uint16_t>(networkPort),
                      listenAddress);
  } catch (const std::invalid_argument& e) {
    return Refuse(e.what());
  } catch (const std::exception& e) {
    // The socket could not be set up: the port is taken, or the address is
    // not one of this machine's; or the link could not be made.
    std::fprintf(stderr, "pelmar-camera: %s\n", e.what());
    return 1;
  }
  pelmar::sim::VirtualCamera& camera = *owned;
  if (chain != 0) camera.MakeChain(chain);
  // A sweep of the example file then reads a plausible value for every row,
  // as against the demo's camera, where zeros would leave list rows "---".
  if (!zeroValues) {
    for (const pelmar::sim::DemoSetting& setting : pelmar::sim::DemoCameraSettings()) {
      camera.SetInquiryValueOnEveryCamera(setting.inquiry, setting.value);
    }
  }
  camera.SetVanishing(vanishAfter, returnAfter);
  if (version) camera.SetVersion(*version);
  // Many cameras have no IR cut filter and refuse to be asked about it.
  if (refuseIrCut) camera.RefuseInquiry({0x04, 0x01});
  // The message the latest reply answers. Kept here, not in the observer:
  // the camera calls copies of its observer. SIGUSR1's Network Change is
  // sent from this thread, the answers from the camera's.
  std::mutex answeredMutex;
  std::vector<std::uint8_t> answered{static_cast<std::uint8_t>(0x80 | address)};
  if (log) {
    const auto start = std::chrono::steady_clock::now();
    camera.SetTrafficObserver([&camera, &answeredMutex, &answered, start](
                                  bool toCamera, std::span<const std::uint8_t> bytes) {
      using pelmar::link::Direction;
      // A reply is read as the answer to the message that came before it, to
      // the address (or the whole chain) that message went to.
      std::lock_guard lock(answeredMutex);
      if (toCamera) answered.assign(bytes.begin(), bytes.end());
      const std::string line = pelmar::link::FormatCameraTraceLine(
          std::chrono::steady_clock::now() - start, camera.portText(),
          toCamera ? Direction::Sent : Direction::Received, bytes, answered);
      std::fprintf(stderr, "%s\n", line.c_str());
    });
  }
  std::printf("%s\n", camera.portText().c_str());
  std::fflush(stdout);
  int received = 0;
  while (sigwait(&stopSignals, &received) == 0 && received == SIGUSR1) camera.SendNetworkChange();
  // Stops the camera's thread and closes the pty or the sockets before the
  // process ends by the signal it was sent.
  owned.reset();
  std::fflush(stderr);
  pelmar::system::EndBySignal(received);
}
