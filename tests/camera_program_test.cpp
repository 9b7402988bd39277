/*
 * Runs the camera program as a child process and judges it from outside, by its exit status, its
 * output and the signal that ended it. One test gives it options it must refuse, the other stops
 * it while it serves. The cameras built inside the test only keep ports occupied.
 */
#include <signal.h>

#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/posix/virtual_camera.h"
#include "support/posix/process.h"

namespace pelmar::sim {
namespace {

using pelmar::testing::ProcessResult;
using pelmar::testing::RunProcess;

ProcessResult Camera(std::vector<std::string> args) {
  // The path goes in front as the program's own name. The arguments came by value, so the caller's
  // table of cases stays as it was.
  args.insert(args.begin(), PELMAR_CAMERA_PATH);
  return RunProcess(args);
}

TEST(PelmarCamera, RefusesOptionsItCannotServeWithAReason) {
  // Each taken port is held by a camera of this test, on loopback.
  VirtualCamera udp(1, {}, Transport::Udp);
  VirtualCamera tcp(1, {}, Transport::Tcp);
  // Status 2 stands for options that are wrong in themselves, status 1 for good options whose port
  // could not be bound. The taken ports are asked of the cameras above, so no fixed number can
  // clash with another program.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string reason;
  } cases[] = {
      {"a port that is not a number",
       {"--udp", "abc"},
       2,
       "pelmar-camera: --udp takes a port number from 0 to 65535, not 'abc'\n"},
      {"a port beyond the range",
       {"--tcp", "65536"},
       2,
       "pelmar-camera: --tcp takes a port number from 0 to 65535, not '65536'\n"},
      {"--listen on a pty",
       {"--listen", "::1"},
       2,
       "pelmar-camera: --listen needs --udp, --udp-raw or --tcp\n"},
      {"--listen with a name",
       {"--udp", "0", "--listen", "name.invalid"},
       2,
       "pelmar-camera: --listen takes a numeric IPv4 or IPv6 address, not 'name.invalid'\n"},
      {"a delay that is no number",
       {"--delay", "soon"},
       2,
       "pelmar-camera: --delay takes milliseconds from 0 to 60000, not 'soon'\n"},
      {"a completion later than a minute",
       {"--complete-after", "60001"},
       2,
       "pelmar-camera: --complete-after takes milliseconds from 0 to 60000, not '60001'\n"},
      {"a UDP port already in use",
       {"--udp", std::to_string(udp.networkPort())},
       1,
       "pelmar-camera: bind: Address already in use\n"},
      {"a UDP port in use, the raw form",
       {"--udp-raw", std::to_string(udp.networkPort())},
       1,
       "pelmar-camera: bind: Address already in use\n"},
      {"a TCP port already in use",
       {"--tcp", std::to_string(tcp.networkPort())},
       1,
       "pelmar-camera: bind: Address already in use\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Camera(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // Only the start of the error output is compared, so more text may follow the reason. Output
    // shorter than the reason fails the comparison without reading past its end.
    EXPECT_EQ(r.err.substr(0, c.reason.size()), c.reason);
  }
}

TEST(PelmarCamera, EndsByTheStopSignalItIsSent) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* form : {"--pty", "--udp"}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " " + form);
      std::vector<std::string> args{PELMAR_CAMERA_PATH};
      // "--pty" is only a label here: that round starts the program with no options at all. Port 0
      // lets the system choose a free one.
      if (std::string(form) == "--udp") args.insert(args.end(), {"--udp", "0"});
      pelmar::testing::StartedProcess camera(args);
      // It is serving once it has said where.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Waits for a whole line of output, at most five seconds. A signal sent sooner could meet
      // the default action and end the program the same way, without its own handling having been
      // tried.
      while (camera.OutSoFar().find('\n') == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::kill(camera.pid(), signal);
      const ProcessResult r = camera.Wait();
      // The process must have died by the signal itself; a plain exit with a status such as 130
      // for SIGINT would not do.
      EXPECT_EQ(r.signal, signal) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace pelmar::sim
