/*
 * Runs CSerialPort on pseudo-terminals: the port opens the slave side, and the test plays the
 * device on the master side. Failures are compared as system error numbers through ErrorOf, which
 * gives 0 when nothing was raised. Most tests that exchange data call PrepareForExchanges after
 * opening; reads then return at once, so WaitForQueued has to see the bytes arrive before a Read
 * can be expected to return them.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "sim/posix/virtual_camera.h"
#include "support/posix/as_ordinary_user.h"
#include "support/posix/pty_pair.h"
#include "support/posix/scoped_extra_port.h"
#include "support/serial_error_of.h"
#include "transport/serial/posix/line_speed.h"
#include "transport/serial/posix/port_map.h"
#include "transport/serial/posix/serial_calls.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

using pelmar::testing::ErrorOf;
using pelmar::testing::PtyPair;
using pelmar::testing::WaitForQueued;
using namespace std::chrono_literals;

// Ignores DescribeError's result: a code without a description comes back as empty text.
std::string TextOf(std::uint32_t code) {
  char text[512];
  CSerialException(code).DescribeError(text, sizeof text);
  return text;
}

TEST(SerialPortOpen, AppliesTheLineSettingsAtEverySpeed) {
  // 14400 has no B constant among Linux's termios speeds, unlike the other four, so both kinds of
  // speed are covered.
  for (int speed : {1200, 9600, 14400, 38400, 115200}) {
    SCOPED_TRACE(speed);
    PtyPair pty;
    CSerialPort port;
    port.OpenDevice(pty.slavePath(), speed);
    ASSERT_TRUE(port.IsOpen());

    termios settings{};
    ASSERT_EQ(::tcgetattr(static_cast<int>(port.systemHandle()), &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_TRUE(settings.c_cflag & CREAD);
    EXPECT_TRUE(settings.c_cflag & CLOCAL);
    // Messages are binary and must pass unchanged. ICRNL would turn a 0x0D into 0x0A, IXON would
    // swallow 0x11 and 0x13 as flow control, ICANON would hold bytes back until a line end, and
    // OPOST could rewrite what is sent.
    EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(settings.c_oflag & OPOST);
    std::uint32_t actual = 0;
    ASSERT_EQ(GetOutputSpeed(pty.master(), actual), 0) << "seen from the other end";
    EXPECT_EQ(actual, static_cast<std::uint32_t>(speed));
  }
}

TEST(SerialPortOpen, ByNumberThroughThePortTable) {
  PtyPair pty;
  pelmar::testing::ScopedExtraPort extraPort(250, pty.slavePath());
  ASSERT_TRUE(extraPort.registered());
  CSerialPort port;
  port.Open(250, 9600);
  EXPECT_TRUE(port.IsOpen());
  // Takes 250 out of the table while the port is still open on it. The next Open then fails at
  // finding a path, and the port ending up closed shows that the old device was let go before the
  // failure.
  extraPort.Remove();
  EXPECT_EQ(ErrorOf([&] { port.Open(250, 9600); }), static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(port.IsOpen()) << "a new Open closes the old port first";
  EXPECT_EQ(ErrorOf([&] { port.Open(0, 9600); }), static_cast<std::uint32_t>(ENOENT));
}

TEST(SerialPortOpen, FailuresRaiseWithTheSystemErrorNumber) {
  struct Case {
    const char* what;
    std::string path;
    int speed;
    int error;
    bool staysOpen;
  };
  PtyPair pty;
  // The three cases fail at successive stages: the path does not open, it opens but is no
  // terminal, or the terminal is fine and only the speed is wrong. Only the last leaves the port
  // open.
  const Case cases[] = {
      {"missing device", "/dev/pelmar-no-such-port", 9600, ENOENT, false},
      {"not a terminal", "/dev/null", 9600, ENOTTY, false},
      {"speed refused", pty.slavePath(), 0, EINVAL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSerialPort port;
    EXPECT_EQ(ErrorOf([&] { port.OpenDevice(c.path, c.speed); }),
              static_cast<std::uint32_t>(c.error));
    EXPECT_EQ(port.IsOpen(), c.staysOpen);
    if (port.IsOpen()) {
      // PrepareForExchanges has not run here, so this read relies on whatever the failed opening
      // left set.
      std::uint8_t buffer[8];
      EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u) << "a half-opened port never blocks a read";
    }
  }
  EXPECT_EQ(TextOf(ENOENT), "No such file or directory");
}

TEST(SerialPortOpen, ARefusedSpeedLeavesAQuietRawLine) {
  for (int speed : {0, -9600}) {
    SCOPED_TRACE(speed);
    PtyPair pty;
    CSerialPort port;
    EXPECT_EQ(ErrorOf([&] { port.OpenDevice(pty.slavePath(), speed); }),
              static_cast<std::uint32_t>(EINVAL));
    ASSERT_TRUE(port.IsOpen());
    termios settings{};
    ASSERT_EQ(::tcgetattr(static_cast<int>(port.systemHandle()), &settings), 0);
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(settings.c_oflag & OPOST);
    EXPECT_FALSE(settings.c_iflag & (IXON | ICRNL));
    // What the camera sends must reach the port, not come back to the camera.
    const std::uint8_t reply[] = {0x90, 0x41, 0x0D, 0xFF};
    ASSERT_EQ(::write(pty.master(), reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    // Taken in by the port's side, and so echoed by now were it echoed.
    ASSERT_TRUE(WaitForQueued(static_cast<int>(port.systemHandle()), sizeof reply));
    // Without O_NONBLOCK the read below would hang in the good case, where there is no echo to
    // return.
    ASSERT_EQ(::fcntl(pty.master(), F_SETFL, O_NONBLOCK), 0);
    std::uint8_t echoed[16];
    EXPECT_EQ(::read(pty.master(), echoed, sizeof echoed), -1) << "nothing echoed";
    std::uint8_t buffer[16];
    ASSERT_EQ(port.Read(buffer, sizeof buffer), sizeof reply);
    EXPECT_TRUE(std::equal(reply, reply + sizeof reply, buffer)) << "taken as sent";
  }
}

TEST(SerialPortOpen, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  PtyPair pty;
  CSerialPort first;
  first.OpenDevice(pty.slavePath(), 9600);
  CSerialPort second;
  EXPECT_EQ(ErrorOf([&] { second.OpenDevice(pty.slavePath(), 9600); }),
            static_cast<std::uint32_t>(EBUSY));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(first.IsOpen());
  first.Close();
  first.Close();  // closing twice does nothing
  // The object that was refused is used again, so a failed opening must leave it fit for another
  // try.
  second.OpenDevice(pty.slavePath(), 9600);
  EXPECT_TRUE(second.IsOpen());
}

TEST(SerialPortClose, LeavesTheDeviceOpenableAgainForAnOrdinaryUser) {
  PtyPair pty;
  const std::string path = pty.slavePath();
  enum Step { kOk, kFirstOpen, kNotExclusive, kReopenAfterClose, kPlainOpenAfterClose };
  // Linux lets a process with CAP_SYS_ADMIN open a terminal that is in exclusive mode, so the
  // EBUSY check below means something only for an ordinary user. The body reports the step that
  // failed as a number, and the check on it is made after the run.
  const int failed = pelmar::testing::RunAsOrdinaryUser(path, [&] {
    try {
      CSerialPort port;
      port.OpenDevice(path, 9600);
      // While open, the port is ours alone.
      const int intruder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (intruder >= 0 || errno != EBUSY) return int{kNotExclusive};
      port.Close();
      try {
        port.OpenDevice(path, 9600);
      } catch (const CSerialException&) {
        return int{kReopenAfterClose};
      }
      port.Close();
      // Opens the device without CSerialPort, to show that the exclusive hold is gone from the
      // device itself and not merely overlooked by the class.
      const int plain = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (plain < 0) return int{kPlainOpenAfterClose};
      ::close(plain);
      return int{kOk};
    } catch (const CSerialException&) {
      return int{kFirstOpen};
    }
  });
  EXPECT_EQ(failed, kOk) << "1 first open, 2 not exclusive, 3 reopen refused, 4 plain open refused";
}

TEST(SerialPortClose, PutsBackTheLineSettingsItFound) {
  PtyPair pty;
  termios found{};
  // On Linux, termios calls on a pty's master act on the slave's settings. The test can therefore
  // set the line up before the port opens it and look again after the port has closed.
  ASSERT_EQ(::tcgetattr(pty.master(), &found), 0);
  // These are flags that opening clears, and 4800 is neither of the speeds opened below, so a
  // setting that Close fails to put back shows up.
  found.c_lflag |= ICANON | ECHO | ISIG;
  found.c_iflag |= ICRNL | IXON;
  ASSERT_EQ(::cfsetspeed(&found, B4800), 0);
  ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &found), 0);

  // One speed with a termios constant and one without, as the old rate must come back after
  // either. The second round also starts from what the first Close restored.
  for (int speed : {115200, 14400}) {
    SCOPED_TRACE(speed);
    CSerialPort port;
    port.OpenDevice(pty.slavePath(), speed);
    port.Close();
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), found.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), found.c_iflag & (ICRNL | IXON));
    std::uint32_t rate = 0;
    ASSERT_EQ(GetOutputSpeed(pty.master(), rate), 0);
    EXPECT_EQ(rate, 4800u);
  }
}

// A driver that runs the line at a rate of its own, whatever it was asked.
std::uint32_t fixedDriverRate = 0;
// Stands in for GetOutputSpeed and has no parameter for the rate to report, so a test sets
// fixedDriverRate before it opens the port. Returning 0 means success.
int FixedDriverRate(int /*fd*/, std::uint32_t& bitsPerSecond) {
  bitsPerSecond = fixedDriverRate;
  return 0;
}

TEST(SerialPortOpen, ARateTheDriverDidNotSetIsRefusedAndThePortStaysOpen) {
  struct Case {
    const char* what;
    std::uint32_t driverRate;
    int asked;
    bool refused;
  };
  // 14400 for 14545 is about 1% off and passes. 9600 for 14400 is 33% off and 1000000 for 921600
  // about 8.5%, and both are refused, even though the last may be the best the hardware offers.
  const Case cases[] = {
      {"exactly as asked", 9600, 9600, false},
      {"within a divisor's tolerance", 14400, 14545, false},
      {"another standard rate", 9600, 14400, true},
      {"nearest the hardware can do", 1000000, 921600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair pty;
    fixedDriverRate = c.driverRate;
    // Only the speed query is replaced; the other calls keep their defaults, so the rest of the
    // opening runs on the real pty.
    const SerialCalls fixedRateDriver{.getOutputSpeed = &FixedDriverRate};
    CSerialPort port(fixedRateDriver);
    EXPECT_EQ(ErrorOf([&] { port.OpenDevice(pty.slavePath(), c.asked); }),
              c.refused ? static_cast<std::uint32_t>(EINVAL) : 0u);
    EXPECT_TRUE(port.IsOpen());
    // The rate kept is the one the driver reports, not the one asked for: 14400 after asking for
    // 14545. After a refusal it is 0, though the port is open.
    EXPECT_EQ(port.lineRate(), c.refused ? 0u : c.driverRate);
  }
}

TEST(SerialPortIo, AWriteReturnsOnlyOnceTheBytesCanHaveLeftTheLine) {
  // 11 bytes at 1200 baud, 10 bits each, take 91.7 ms on the wire; a reply
  // wait that started earlier would end before a camera could answer.
  PtyPair pty;
  CSerialPort port;
  port.OpenDevice(pty.slavePath(), 1200);
  PrepareForExchanges(port);
  const std::uint8_t message[11] = {0x81, 0x01, 0x04, 0x47, 0, 0, 0, 0, 0, 0, 0xFF};
  // The clock starts after opening and preparing, so that only Write is timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Write(message, sizeof message), sizeof message);
  // A pty hands bytes over without the delay of a real wire, so the time must come from a wait
  // that Write makes itself. 110 bits at 1200 baud take 91.67 ms, rounded down here to whole
  // milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 91ms);
  char out[16];
  EXPECT_EQ(::read(pty.master(), out, sizeof out), 11);
}

TEST(SerialPortIo, AWriteToALineThatDoesNotDrainTimesOut) {
  struct Case {
    const char* what;
    // Returns void because gtest's ASSERT macros need that. A failed ASSERT inside leaves only the
    // jam, and the test body goes on.
    std::function<void(int portFd)> jam;
  };
  const Case cases[] = {
      {"output stopped", [](int fd) { ASSERT_EQ(::tcflow(fd, TCOOFF), 0); }},
      {"far end not reading",
       [](int fd) {
         // The kernel moves a pty's data between its buffers behind the
         // writer's back; fill until no room comes back.
         const std::vector<char> block(4096, 'x');
         // The line counts as full after three refused writes in a row, with a 20 ms pause after
         // each. One write that gets through sets the count back to 0, since the kernel has then
         // made room again.
         for (int quietRounds = 0; quietRounds < 3;) {
           if (::write(fd, block.data(), block.size()) > 0) {
             quietRounds = 0;
             continue;
           }
           // Any error but EAGAIN would mean a broken line and not a full one. The check also
           // relies on the port's descriptor being non-blocking; otherwise the write would hang.
           ASSERT_EQ(errno, EAGAIN);
           ++quietRounds;
           std::this_thread::sleep_for(20ms);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair pty;
    CSerialPort port;
    port.OpenDevice(pty.slavePath(), 115200);
    PrepareForExchanges(port);
    // The jam comes after opening and preparing, so that both work on a healthy line and the
    // timeout can only come from Write.
    c.jam(static_cast<int>(port.systemHandle()));
    const std::uint8_t message[6] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
    const std::uint32_t error = ErrorOf([&] { port.Write(message, sizeof message); });
    EXPECT_EQ(error, static_cast<std::uint32_t>(ETIMEDOUT));
    EXPECT_EQ(TextOf(error), "Connection timed out");
    EXPECT_TRUE(port.IsOpen()) << "the operator can carry on";
  }
}

TEST(SerialPortIo, ReadsWhatHasArrivedAndNeverWaits) {
  PtyPair pty;
  CSerialPort port;
  port.OpenDevice(pty.slavePath(), 9600);
  PrepareForExchanges(port);
  const SerialTimeouts t = port.GetTimeouts();
  // The largest interval with both totals at 0 is the Win32 way of asking a read to return at once
  // with whatever has arrived.
  EXPECT_EQ(t.readIntervalTimeout, kMaxTimeout);
  EXPECT_EQ(t.readTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.readTotalTimeoutConstant, 0u);

  std::uint8_t buffer[128];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u) << "nothing arrived";

  // A reply split across two writes reads as one once both are there.
  const int line = static_cast<int>(port.systemHandle());
  ASSERT_EQ(::write(pty.master(), "\x90\x41", 2), 2);
  ASSERT_TRUE(WaitForQueued(line, 2));
  // Takes only 0x90 and leaves 0x41 queued. With the 0xFF written next, two bytes are waiting
  // again, which is why the second wait is for 2 and not 1.
  ASSERT_EQ(port.Read(buffer, 1), 1u);
  ASSERT_EQ(::write(pty.master(), "\xFF", 1), 1);
  ASSERT_TRUE(WaitForQueued(line, 2));
  ASSERT_EQ(port.Read(buffer + 1, sizeof buffer - 1), 2u);
  EXPECT_EQ(std::memcmp(buffer, "\x90\x41\xFF", 3), 0);

  // Purging drops received input but not what is on its way out.
  ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
  // The stale bytes must be in the input queue before the purge; any that arrived later would
  // survive it and be read as a reply.
  ASSERT_TRUE(WaitForQueued(line, 5));
  EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>("\x81\x01\xFF"), 3), 3u);
  port.PurgeInput();
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
  char out[8] = {};
  // Waits for all three bytes, so that the single read below cannot return with only some of them.
  ASSERT_TRUE(WaitForQueued(pty.master(), 3));
  EXPECT_EQ(::read(pty.master(), out, sizeof out), 3);
}

TEST(SerialPortIo, WaitsForTheFirstByteUnderATotalTimeout) {
  PtyPair pty;
  CSerialPort port;
  port.OpenDevice(pty.slavePath(), 9600);
  // With interval and multiplier both at the maximum, the constant is the longest wait for a first
  // byte, here 2000 ms. The writer sends after 50 ms, well inside that.
  port.SetTimeouts({kMaxTimeout, kMaxTimeout, 2000, 0, 0});
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    [[maybe_unused]] auto n = ::write(pty.master(), "\x90\x50\x01\xFF", 4);
  });
  std::uint8_t buffer[16];
  const std::size_t n = port.Read(buffer, sizeof buffer);
  // The thread uses the pty's master, so it must end before the pty goes out of scope.
  writer.join();
  // Read may return as soon as the first byte is there, before the other three, so only one byte
  // can be counted on.
  EXPECT_GE(n, 1u);
  EXPECT_EQ(buffer[0], 0x90);
}

TEST(SerialPortIo, ADeviceThatGoesAwayRaisesAndCanBeReplaced) {
  auto camera = std::make_unique<sim::VirtualCamera>();
  CSerialPort port;
  port.OpenDevice(camera->devicePath(), 9600);
  PrepareForExchanges(port);
  camera->Disconnect();

  std::uint8_t buffer[128];
  // A lost device has to raise: a plain 0 would look the same as a camera that has nothing to say.
  const std::uint32_t readError = ErrorOf([&] { port.Read(buffer, sizeof buffer); });
  EXPECT_EQ(readError, static_cast<std::uint32_t>(EIO));
  EXPECT_EQ(TextOf(readError), "Input/output error");
  EXPECT_EQ(ErrorOf([&] { port.Write(buffer, 3); }), static_cast<std::uint32_t>(EIO));
  EXPECT_NE(ErrorOf([&] { port.PurgeInput(); }), 0u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());

  // The path is asked for again because a new camera need not get the old one's device. The same
  // port object is reused, so nothing of the failure may stick to it.
  camera = std::make_unique<sim::VirtualCamera>();
  port.OpenDevice(camera->devicePath(), 9600);
  PrepareForExchanges(port);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
}

TEST(SerialPortIo, ClosedPortRaisesOnEveryCall) {
  CSerialPort port;
  std::uint8_t b[4];
  // The port was never opened. Each call runs in its own ErrorOf, so one that raises does not keep
  // the next from being tried.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { port.PurgeInput(); }, [&] { port.Write(b, 1); }, [&] { port.Read(b, 4); },
           [&] { port.SetQueueSizes(128, 128); }, [&] { port.GetTimeouts(); }}) {
    EXPECT_EQ(ErrorOf(call), static_cast<std::uint32_t>(EBADF));
  }
}

TEST(SerialException, DescribesTheErrorInTheGivenRoom) {
  char text[512];
  // Starts at 7 so that the 0 expected below shows DescribeError wrote to it.
  unsigned help = 7;
  EXPECT_TRUE(CSerialException(EACCES).DescribeError(text, sizeof text, &help));
  EXPECT_STREQ(text, "Permission denied");
  EXPECT_EQ(help, 0u);
  // Room for 5 holds four characters and the terminating null, hence "Perm"; cut text still counts
  // as success.
  EXPECT_TRUE(CSerialException(EACCES).DescribeError(text, 5));
  EXPECT_STREQ(text, "Perm");
  // Leftover text makes it visible that an unknown code empties the buffer and does not leave it
  // as it was.
  std::strcpy(text, "junk");
  EXPECT_FALSE(CSerialException(99999).DescribeError(text, sizeof text));
  EXPECT_STREQ(text, "");
  // With no room at all not even the terminating null fits, so a known code fails too.
  EXPECT_FALSE(CSerialException(EACCES).DescribeError(text, 0));
}

}  // namespace
}  // namespace pelmar::transport
