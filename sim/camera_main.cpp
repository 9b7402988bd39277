// pelmar-camera: a virtual VISCA camera on a pseudo-terminal. It prints the
// device to open and serves until interrupted.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/traffic_decoder.h"
#include "sim/virtual_camera.h"

namespace {

// Returns the exit status, so that main can print the text and leave in one statement.
int Usage() {
  std::fprintf(stderr,
               "usage: pelmar-camera [--address 1-7] "
               "[--style normal|silent|late|error|ack-only|foreign] [--paced] [--log]\n"
               "  --paced  take in and send bytes at the line speed set on the pty\n"
               "  --log    print each message and reply on stderr, decoded, in the columns\n"
               "           of pelmar-cli --trace (out: to the camera, in: from it)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using pelmar::sim::ReplyStyle;
  int address = 1;
  bool log = false;
  pelmar::sim::Behaviour behaviour;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value fails this test and ends in the usage text; the increment
    // below steps over a value that was used.
    if (arg == "--address" && i + 1 < argc) {
      // Text that does not start with a number gives 0, which the range check turns away.
      address = std::atoi(argv[++i]);
      if (address < 1 || address > 7) return Usage();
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
      else
        return Usage();
    } else if (arg == "--paced") {
      behaviour.pacedLine = true;
    } else if (arg == "--log") {
      log = true;
    } else {
      return Usage();
    }
  }
  // Blocked before the camera's thread starts, so that thread inherits the
  // mask and the signals reach sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  pelmar::sim::VirtualCamera camera(address, behaviour);
  if (log) {
    const auto start = std::chrono::steady_clock::now();
    // Set before the device path is printed, so a client that waits for the path has its first
    // message traced. The camera is captured by reference and outlives the observer's use, while
    // start and address are copied.
    camera.SetTrafficObserver(
        [&camera, start, address](bool toCamera, std::span<const std::uint8_t> bytes) {
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
          using pelmar::link::Direction;
          // The direction is the controller's view: bytes going to the camera count as sent.
          const std::string line = pelmar::link::FormatCameraTraceLine(
              ms, camera.devicePath(), toCamera ? Direction::Sent : Direction::Received, bytes,
              address);
          std::fprintf(stderr, "%s\n", line.c_str());
        });
  }
  std::printf("%s\n", camera.devicePath().c_str());
  // Output to a pipe is buffered in full, and the program now blocks; without the flush a script
  // reading the path would wait until exit.
  std::fflush(stdout);
  int received = 0;
  // Takes the blocked signal as a plain return value, with no handler, so main returns normally
  // and the camera's destructor runs. Either signal gives exit status 0.
  sigwait(&stopSignals, &received);
  return 0;
}
