/*
 * Runs the camera program as a separate process and judges it from outside, by its two output
 * streams, its exit status or ending signal, and what a client gets over its line. Option lists it
 * must refuse run to their end through one helper. The tests of a serving camera start it in the
 * background, read its first line of output, which says where it serves, then use it, send it a
 * signal and wait for its end. That first line has to be read before anything else, since it
 * carries the device path and shows that the program is ready. The cameras built inside the test
 * process serve only to occupy ports.
 */
#include <signal.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/posix/virtual_camera.h"
#include "support/posix/process.h"
#include "support/serial_exchange.h"
#include "support/temp_file.h"
#include "transport/serial/prepare_for_exchanges.h"
#include "transport/serial/serial_port.h"

namespace pelmar::sim {
namespace {

using pelmar::testing::ProcessResult;
using pelmar::testing::RunProcess;

// Runs the program until it ends by itself, so it suits only options that are refused; a camera
// that starts serving needs a StartedProcess and a signal. The arguments are taken by value
// because the program's path is put in front of them.
ProcessResult Camera(std::vector<std::string> args) {
  args.insert(args.begin(), PELMAR_CAMERA_PATH);
  return RunProcess(args);
}

// Works through a table of option lists, each run as a fresh process, then checks that the
// refusals left the disk as it was: the file unchanged and no link made.
TEST(PelmarCamera, RefusesOptionsItCannotServeWithAReason) {
  // Each taken port is held by a camera of this test, on loopback.
  VirtualCamera udp(1, {}, Transport::Udp);
  // UDP and TCP ports are numbered apart, so a socket holding a UDP port would not make a TCP bind
  // to the same number fail; each protocol needs its own holder. Both live to the end of the test,
  // past the loop that runs the program against their ports.
  VirtualCamera tcp(1, {}, Transport::Tcp);
  // A file where a link would go, and a place for links that are never made.
  const pelmar::testing::TempFile file("");
  const std::string link = file.dir() + "/cam0";
  const struct {
    const char* what;
    std::vector<std::string> args;
    // 2 where the program itself turns down a value or a combination of options, 1 where the
    // system refuses what was asked, such as a bind or a link in a directory that does not exist.
    int status;
    // The start of the error output, through the end of its first line. Text after that is not
    // compared.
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
      {"--listen with the brackets of the port box",
       {"--udp", "0", "--listen", "[::1]"},
       2,
       "pelmar-camera: --listen takes a numeric IPv4 or IPv6 address, not '[::1]'\n"},
      {"--listen with a short IPv4 form",
       {"--tcp", "0", "--listen", "127.1"},
       2,
       "pelmar-camera: --listen takes a numeric IPv4 or IPv6 address, not '127.1'\n"},
      {"a delay that is no number",
       {"--delay", "soon"},
       2,
       "pelmar-camera: --delay takes milliseconds from 0 to 60000, not 'soon'\n"},
      {"a completion later than a minute",
       {"--complete-after", "60001"},
       2,
       "pelmar-camera: --complete-after takes milliseconds from 0 to 60000, not '60001'\n"},
      {"a speed that is no number",
       {"--speed", "fast"},
       2,
       "pelmar-camera: --speed takes a line speed in bit/s from 1 to 4000000, not 'fast'\n"},
      {"speed 0, which hangs a line up",
       {"--speed", "0"},
       2,
       "pelmar-camera: --speed takes a line speed in bit/s from 1 to 4000000, not '0'\n"},
      {"a speed beyond any line's",
       {"--speed", "4000001"},
       2,
       "pelmar-camera: --speed takes a line speed in bit/s from 1 to 4000000, not '4000001'\n"},
      {"a speed on the network, which has no line",
       {"--speed", "9600", "--tcp", "0"},
       2,
       "pelmar-camera: --speed is for the pty: --udp, --udp-raw and --tcp have no line speed\n"},
      {"a version one digit short",
       {"--version", "00 01 50 4D 01 00 0"},
       2,
       "pelmar-camera: --version takes 7 bytes as 14 hex digits (GG GG HH HH JJ JJ KK), "
       "not '00 01 50 4D 01 00 0'\n"},
      {"a version one digit long",
       {"--version", "00015040010002F"},
       2,
       "pelmar-camera: --version takes 7 bytes as 14 hex digits (GG GG HH HH JJ JJ KK), "
       "not '00015040010002F'\n"},
      {"a version that is not hex",
       {"--version", "00 01 50 4G 01 00 02"},
       2,
       "pelmar-camera: --version takes 7 bytes as 14 hex digits (GG GG HH HH JJ JJ KK), "
       "not '00 01 50 4G 01 00 02'\n"},
      {"a link on the network, which has no device",
       {"--tcp", "0", "--link", link},
       2,
       "pelmar-camera: --link is for the pty: --udp, --udp-raw and --tcp have no device to "
       "link to\n"},
      {"a link over a file",
       {"--link", file.path()},
       2,
       "pelmar-camera: --link will not replace '" + file.path() +
           "', which is not a symbolic link\n"},
      {"a link in no directory",
       {"--link", file.dir() + "/none/cam0"},
       1,
       "pelmar-camera: --link " + file.dir() + "/none/cam0: No such file or directory\n"},
      {"vanishing after no message",
       {"--vanish-after", "0"},
       2,
       "pelmar-camera: --vanish-after takes a count of messages from 1, not '0'\n"},
      {"vanishing after a count that is no number",
       {"--vanish-after", "2x"},
       2,
       "pelmar-camera: --vanish-after takes a count of messages from 1, not '2x'\n"},
      {"a return time that is negative",
       {"--link", link, "--vanish-after", "2", "--return-after", "-1"},
       2,
       "pelmar-camera: --return-after takes seconds from 0.001 to 3600, fractions allowed, "
       "not '-1'\n"},
      {"a return time that is no number",
       {"--link", link, "--vanish-after", "2", "--return-after", "soon"},
       2,
       "pelmar-camera: --return-after takes seconds from 0.001 to 3600, fractions allowed, "
       "not 'soon'\n"},
      {"a return time of nothing",
       {"--link", link, "--vanish-after", "2", "--return-after", "0"},
       2,
       "pelmar-camera: --return-after takes seconds from 0.001 to 3600, fractions allowed, "
       "not '0'\n"},
      {"a return without vanishing",
       {"--link", link, "--return-after", "1"},
       2,
       "pelmar-camera: --return-after needs --vanish-after\n"},
      {"a return without a link to find it by",
       {"--vanish-after", "2", "--return-after", "0.5"},
       2,
       "pelmar-camera: --return-after needs --link\n"},
      {"a return on the network",
       {"--tcp", "0", "--vanish-after", "2", "--return-after", "1"},
       2,
       "pelmar-camera: --return-after is for the pty: --tcp keeps listening, --udp and "
       "--udp-raw do not come back\n"},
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
      // A documentation address (RFC 5737), which no interface here holds:
      // the bind fails before anything could be sent.
      {"a UDP address this machine does not have",
       {"--udp", "0", "--listen", "192.0.2.1"},
       1,
       "pelmar-camera: bind: Cannot assign requested address\n"},
      {"a TCP address this machine does not have",
       {"--tcp", "0", "--listen", "192.0.2.1"},
       1,
       "pelmar-camera: bind: Cannot assign requested address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Camera(c.args);
    EXPECT_EQ(r.status, c.status);
    // Standard output is where a serving camera names its device, so a refused start must leave it
    // empty.
    EXPECT_EQ(r.out, "");
    // Cut to the length of the reason, which makes this a prefix check. Shorter output is taken
    // whole and simply compares unequal, with both texts in the failure message.
    EXPECT_EQ(r.err.substr(0, c.reason.size()), c.reason);
  }
  EXPECT_EQ(pelmar::testing::ReadWhole(file.path()), "") << "the file was left as it was";
  // symlink_status looks at the link itself. Following the path instead would report a dangling
  // link as absent and miss one left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// The program at a line speed and a version of its own, on a chain: it
// answers the IF_Clear and the version inquiry through a serial port at that
// speed (with blanks in the version or without), and nothing at another.
TEST(PelmarCamera, AnswersAtItsSpeedWithItsVersion) {
  const Bytes interfaceClear{0x88, 0x01, 0x00, 0x01, 0xFF};
  const Bytes addressSet{0x88, 0x30, 0x01, 0xFF};
  // The address goes in as 1 and each camera of the chain adds one before passing it on, so two
  // cameras return 1 + 2 = 3.
  const Bytes twoCameras{0x88, 0x30, 0x03, 0xFF};
  // The header is 0x80 plus the address, so 0x82 asks the second camera of the chain.
  const Bytes versionInquiry{0x82, 0x09, 0x00, 0x02, 0xFF};
  // Camera 2 answers with header 0xA0, where camera 1 would use 0x90. The seven bytes between 0x50
  // and the closing 0xFF are the ones given to --version, in the same order.
  const Bytes reply{0xA0, 0x50, 0x00, 0x01, 0x50, 0x4D, 0x02, 0x07, 0x02, 0xFF};
  // The two spellings also differ in the case of the hex digits, and both must give the same seven
  // bytes.
  for (const char* version : {"00 01 50 4D 02 07 02", "0001504d020702"}) {
    SCOPED_TRACE(version);
    pelmar::testing::StartedProcess camera(
        {PELMAR_CAMERA_PATH, "--speed", "38400", "--version", version, "--chain", "2"});
    const std::string device = camera.FirstLine();
    // Stops here if no device was named, as there would be nothing to open.
    ASSERT_NE(device, "");
    // The wrong speed comes first and on the same process, so the second round also shows that
    // messages sent at 9600 do not keep the camera from answering at 38400.
    for (const int speed : {9600, 38400}) {
      SCOPED_TRACE(speed);
      transport::CSerialPort port;
      port.OpenDevice(device, speed);
      transport::PrepareForExchanges(port);
      const bool answers = speed == 38400;
      // An expected answer may take up to a second. Where silence is expected the wait has to run
      // out, so it is kept short: three exchanges of 200 ms for each version.
      const std::chrono::milliseconds wait(answers ? 1000 : 200);
      EXPECT_EQ(pelmar::testing::ExchangeOnPort(port, interfaceClear, wait),
                answers ? interfaceClear : Bytes{});
      EXPECT_EQ(pelmar::testing::ExchangeOnPort(port, addressSet, wait),
                answers ? twoCameras : Bytes{});
      EXPECT_EQ(pelmar::testing::ExchangeOnPort(port, versionInquiry, wait),
                answers ? reply : Bytes{});
    }
    ::kill(camera.pid(), SIGTERM);
    const ProcessResult r = camera.Wait();
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.err, "");
  }
}

// The stand-alone camera holds the demo camera's values, so that the
// manual's sweeps of the example file read a value for every row, on one
// camera and on the last of a chain; --zero-values keeps the camera that
// answers 0 until a command sets a value, where a list row shows "---".
TEST(PelmarCamera, AnswersTheDemoCamerasValuesUnlessToldZero) {
  // Taken from the source tree, so the test reads the example file as it is kept there.
  const std::string example = PELMAR_SOURCE_DIR "/examples/ptz-camera.csv";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> actions;
    int unknownRows;  // rows whose value box shows "---"
  } cases[] = {
      {"one camera", {}, {}, 0},
      {"the third camera of a chain", {"--chain", "3"}, {"address-set", "address", "3"}, 0},
      {"--zero-values", {"--zero-values"}, {}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{PELMAR_CAMERA_PATH};
    args.insert(args.end(), c.options.begin(), c.options.end());
    pelmar::testing::StartedProcess camera(args);
    const std::string device = camera.FirstLine();
    ASSERT_NE(device, "");
    // The third camera's case, for instance, becomes: open, the device, address-set, address 3,
    // reply on, load, the example, connect, show. The chain is addressed and camera 3 chosen
    // before connect reads the values, and show comes last to print the rows that result.
    std::vector<std::string> cli{PELMAR_CLI_PATH, "open", device};
    cli.insert(cli.end(), c.actions.begin(), c.actions.end());
    cli.insert(cli.end(), {"reply", "on", "load", example, "connect", "show"});
    const ProcessResult r = RunProcess(cli);
    EXPECT_EQ(r.status, 0) << r.err;
    int rows = 0;
    int unknown = 0;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      // Only lines that begin with "row" and a tab describe list rows; other output is passed
      // over.
      if (!line.starts_with("row\t")) continue;
      ++rows;
      // row, number, name, value box, minimum, maximum, position
      std::vector<std::string> fields;
      std::istringstream columns(line);
      // An empty column between two tabs still gives an empty field, but an empty one after the
      // last tab gives none, so a row without a position would count six fields, not seven.
      for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
      // Must stop the test rather than just record a failure, because the next line reads the
      // fourth field.
      ASSERT_EQ(fields.size(), 7u) << line;
      if (fields[3] == "---") ++unknown;
    }
    // Without the total, output with no rows at all would pass the cases that expect no unknown
    // value.
    EXPECT_EQ(rows, 20) << r.out;
    // With --zero-values 8 of the 20 rows show "---"; in the other two cases none may.
    EXPECT_EQ(unknown, c.unknownRows) << r.out;
    ::kill(camera.pid(), SIGTERM);
    camera.Wait();
  }
}

// Three signals against two forms make six runs, each with its own process, since the signal ends
// it.
TEST(PelmarCamera, EndsByTheStopSignalItIsSent) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* form : {"--pty", "--udp"}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " " + form);
      std::vector<std::string> args{PELMAR_CAMERA_PATH};
      // "--pty" is only a label here and is never passed: without options the program serves on a
      // pty. Port 0 lets the system pick a free port, so the run cannot collide with one in use.
      if (std::string(form) == "--udp") args.insert(args.end(), {"--udp", "0"});
      pelmar::testing::StartedProcess camera(args);
      // It is serving once it has said where.
      camera.FirstLine();
      ::kill(camera.pid(), signal);
      const ProcessResult r = camera.Wait();
      // The process must be seen to die of the very signal it was sent, not to exit with a status
      // of its own, so whoever started it can tell that it was stopped.
      EXPECT_EQ(r.signal, signal) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace pelmar::sim
