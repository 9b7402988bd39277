// The Win32 serial port end to end under Wine: pelmar-camera runs on the Linux
// side on a pseudo-terminal that the Wine prefix maps as a COM port.
// scripts/build-windows.sh starts the cameras and names their ports:
//   PELMAR_COM_NORMAL  answers at once
//   PELMAR_COM_LATE    answers after 250 ms
//   PELMAR_COM_ERROR   answers with a syntax error
//   PELMAR_COM_GONE    hangs up on the second message
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "camera_link_fixture.h"
#include "transport/serial/serial_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using namespace std::chrono_literals;
using pelmar::testing::Bytes;
using pelmar::testing::ErrorBox;
using pelmar::testing::kAckAndCompletion;
using pelmar::testing::kPowerOn;
using pelmar::testing::MessageRecorder;
using pelmar::testing::RecordedMessage;
using pelmar::testing::WarningBox;

// The COM port numbers of the stage's cameras, read once for the whole suite.
// The stage names all four together: with any one missing, every test of the
// suite is skipped, rather than some skipped and some ending half-way.
struct CameraComPorts {
  int normal = 0;
  int late = 0;
  int error = 0;
  int gone = 0;
  const char* missing = nullptr;  // the first variable not set
};

CameraComPorts ReadCameraComPorts() {
  CameraComPorts ports;
  auto read = [&](const char* variable, int& number) {
    const char* text = std::getenv(variable);
    number = text ? std::atoi(text) : 0;
    if (number == 0 && !ports.missing) ports.missing = variable;
  };
  read("PELMAR_COM_NORMAL", ports.normal);
  read("PELMAR_COM_LATE", ports.late);
  read("PELMAR_COM_ERROR", ports.error);
  read("PELMAR_COM_GONE", ports.gone);
  return ports;
}

// A link with the power-on button in slot 20, open on a camera's COM port
// as "Open" leaves it.
class CameraOnCom : public pelmar::testing::CameraLinkTest<::testing::Test> {
 protected:
  static void SetUpTestSuite() { ports = ReadCameraComPorts(); }
  void SetUp() override {
    if (ports.missing) GTEST_SKIP() << ports.missing << " is not set: run scripts/build-windows.sh";
  }

  void OpenCamera(int number, int speed = 9600) {
    serial = &Attach(std::make_unique<CSerialPort>());
    serial->Open(number, speed);
    PrepareForExchanges(*serial);
  }

  static inline CameraComPorts ports;
  CSerialPort* serial = nullptr;
};

TEST_F(CameraOnCom, ExchangesTheExactBytes) {
  OpenCamera(ports.normal);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(), kAckAndCompletion) << i;
}

TEST_F(CameraOnCom, ReadWithNothingWaitingGivesNothingAtOnce) {
  OpenCamera(ports.normal);
  serial->PurgeInput();
  EXPECT_TRUE(ReadNow().empty());
}

TEST_F(CameraOnCom, LinkPassesTheReplyAndShowsAnErrorReply) {
  OpenCamera(ports.normal);
  link.SendCommand(20);
  EXPECT_TRUE(messages.messages.empty());
  serial = nullptr;
  const int errorCamera = ports.error;
  ASSERT_NE(errorCamera, 0);
  auto& port = Attach(std::make_unique<CSerialPort>());  // the first one closes
  port.Open(errorCamera, 9600);
  PrepareForExchanges(port);
  link.SendCommand(20);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});
}

TEST_F(CameraOnCom, LateReplyIsPurgedByTheNextExchange) {
  OpenCamera(ports.late);
  ExpectTheLateReplyPurgedByTheNextExchange();
}

// Each exchange waits its 100 ms after the last byte has left the line, so
// at least 100 ms plus the message's line time pass from write to read. The
// spread is printed for the figures in docs/benchmarks.md; no upper bound is asserted.
TEST_F(CameraOnCom, ExchangeReadsNoSoonerThanTheWaitAfterTheLastByte) {
  for (int speed : {9600, 1200}) {
    OpenCamera(ports.normal, speed);
    const auto lineTime = std::chrono::microseconds(10 * kPowerOn.size() * 1'000'000 / speed);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      link.SendCommand(20);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_GE(took, 100ms + lineTime) << speed << " bit/s, exchange " << i;
      ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    EXPECT_TRUE(messages.messages.empty());
    std::sort(ms.begin(), ms.end());
    std::printf(
        "exchange at %d bit/s: median %.1f ms, worst %.1f ms (100 ms + %.2f ms line time)\n", speed,
        ms[ms.size() / 2], ms.back(), std::chrono::duration<double, std::milli>(lineTime).count());
  }
}

// With fast replies the exchange ends once the completion has arrived,
// well before the fixed wait, and an error reply gives the same box; a
// camera that answers late is waited for no longer than the fixed wait.
TEST_F(CameraOnCom, FastRepliesEndAtTheCompletionWithTheSameBoxes) {
  OpenCamera(ports.normal);
  settings.fastReplies = true;
  const auto start = std::chrono::steady_clock::now();
  link.SendCommand(20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_TRUE(messages.messages.empty());

  const int errorCamera = ports.error;
  ASSERT_NE(errorCamera, 0);
  serial = nullptr;
  auto& error = Attach(std::make_unique<CSerialPort>());
  error.Open(errorCamera, 9600);
  PrepareForExchanges(error);
  link.SendCommand(20);
  EXPECT_EQ(messages.messages,
            std::vector<RecordedMessage>{WarningBox("VISCA error response\nSyntax Error")});

  messages.messages.clear();
  const int lateCamera = ports.late;
  ASSERT_NE(lateCamera, 0);
  auto& late = Attach(std::make_unique<CSerialPort>());
  late.Open(lateCamera, 9600);
  PrepareForExchanges(late);
  const auto lateStart = std::chrono::steady_clock::now();
  link.SendCommand(20);
  EXPECT_GE(std::chrono::steady_clock::now() - lateStart, 100ms);
  EXPECT_EQ(messages.messages, std::vector<RecordedMessage>{ErrorBox("No VISCA response message")});
  std::this_thread::sleep_for(300ms);  // the late answer lands before the port closes
}

// Wine sees a pseudo-terminal that hangs up as a quiet line and fails the
// next write; Windows fails the read of an adapter pulled out. Either way an
// exchange raises within the next two, and the error box shows the system's text.
TEST_F(CameraOnCom, DeviceThatGoesAwayRaises) {
  OpenCamera(ports.gone);
  EXPECT_EQ(Exchange(), kAckAndCompletion);
  std::uint32_t code = 0;
  for (int i = 0; i < 3 && code == 0; ++i) {
    try {
      Exchange();
    } catch (const CSerialException& e) {
      code = e.errorCode;
    }
  }
  EXPECT_NE(code, 0u);
  char text[512];
  EXPECT_TRUE(CSerialException(code).DescribeError(text, sizeof text)) << code;
}

}  // namespace
}  // namespace pelmar::link
