// pelmar-cli.exe share as a process on a COM port that scripts/build-windows.sh
// maps to the Linux pelmar-camera's pseudo-terminal (PELMAR_COM_SHARE), and
// controllers of our own over Windows sockets on 127.0.0.1: what each gets
// back, and how the program stops.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ip_datagram.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const Bytes kZoomCommand{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes kZoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes kAck{0x90, 0x41, 0xFF};
const Bytes kCompletion{0x90, 0x51, 0xFF};
const Bytes kPanLeft{0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x01, 0x03, 0xFF};
const Bytes kPanStop{0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x03, 0x03, 0xFF};
const Bytes kZoomStop{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};

using pelmar::testing::Encapsulated;
using pelmar::testing::Reply;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X ", b);
    text += two;
  }
  return text;
}

// pelmar-cli.exe beside this test's folder in the build tree.
std::string CliPath() {
  char self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, n);
  // build-windows\tests\windows\x.exe -> build-windows\tools\pelmar-cli.exe
  for (int up = 0; up < 3; ++up) path = path.substr(0, path.find_last_of("\\/"));
  return path + "\\tools\\pelmar-cli.exe";
}

int SharePort() {
  const char* text = std::getenv("PELMAR_COM_SHARE");
  return text ? std::atoi(text) : 0;
}

// pelmar-cli.exe share on the mapped COM port; the ports it chose, by form.
// (Its stop by Ctrl+C is in tests/windows/cli_sessions.sh: Wine hands a
// SIGINT to the console's handlers, and has no console here to send one.)
class SharedCamera {
 public:
  SharedCamera() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&output_, &writeEnd, &inherit, 1 << 16)) return;
    ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    std::string command = "\"" + CliPath() +
                          "\" --trace --share-udp 0 --share-udp-raw 0 --share-tcp 0 share " +
                          std::to_string(SharePort()) + " 9600";
    const BOOL started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &start, &process_);
    ::CloseHandle(writeEnd);
    if (!started) return;
    // The three "sharing on" lines come first, before any controller.
    while (Count("sharing on ") < 3 && ReadSome()) {
    }
    udp_ = PortAfter("sharing on udp:127.0.0.1:");
    udpRaw_ = PortAfter("sharing on udp-raw:127.0.0.1:");
    tcp_ = PortAfter("sharing on tcp:127.0.0.1:");
  }
  ~SharedCamera() {
    if (process_.hProcess != nullptr) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 1);
      }
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    if (output_ != nullptr) ::CloseHandle(output_);
  }
  SharedCamera(const SharedCamera&) = delete;
  SharedCamera& operator=(const SharedCamera&) = delete;

  bool ready() const { return udp_ != 0 && udpRaw_ != 0 && tcp_ != 0; }
  std::uint16_t udp() const { return udp_; }
  std::uint16_t udpRaw() const { return udpRaw_; }
  std::uint16_t tcp() const { return tcp_; }
  const std::string& output() const { return text_; }
  // Reads on until the output holds `what` after `from`, at most 10 s;
  // where it ends, or npos.
  std::size_t WaitForOutput(const std::string& what, std::size_t from) {
    const ULONGLONG end = ::GetTickCount64() + 10000;
    for (;;) {
      const std::size_t at = text_.find(what, from);
      if (at != std::string::npos) return at + what.size();
      DWORD waiting = 0;
      if (!::PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr))
        return std::string::npos;
      if (waiting > 0) {
        ReadSome();
      } else if (::GetTickCount64() >= end) {
        return std::string::npos;
      } else {
        ::Sleep(10);
      }
    }
  }

 private:
  bool ReadSome() {
    char chunk[512];
    DWORD got = 0;
    if (!::ReadFile(output_, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    text_.append(chunk, got);
    return true;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (std::size_t at = text_.find(what); at != std::string::npos;
         at = text_.find(what, at + 1)) {
      ++n;
    }
    return n;
  }
  std::uint16_t PortAfter(const std::string& prefix) const {
    const std::size_t at = text_.find(prefix);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(text_.c_str() + at + prefix.size()));
  }

  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
  std::string text_;
  std::uint16_t udp_ = 0;
  std::uint16_t udpRaw_ = 0;
  std::uint16_t tcp_ = 0;
};

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

// A controller's socket, its reads bounded.
class Controller {
 public:
  Controller(int type, std::uint16_t port) : port_(port) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    const DWORD bound = 3000;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound),
                 sizeof bound);
    if (type == SOCK_STREAM) {
      const sockaddr_in at = Loopback(port);
      connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    }
  }
  ~Controller() {
    ::closesocket(socket_);
    ::WSACleanup();
  }
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  bool connected() const { return connected_; }
  void SendTo(const Bytes& bytes) {
    const sockaddr_in at = Loopback(port_);
    ::sendto(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
             0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
  }
  void Send(const Bytes& bytes) {
    ::send(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
  }
  // Sends no more; still reads.
  void EndSending() { ::shutdown(socket_, SD_SEND); }
  // One datagram, or what the stream holds; empty when nothing came in 3 s.
  Bytes Receive() {
    char buffer[256];
    const int n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    return Bytes(buffer, buffer + n);
  }
  // Stream bytes until `count` have come or nothing more does.
  Bytes ReceiveStream(std::size_t count) {
    Bytes all;
    while (all.size() < count) {
      const Bytes some = Receive();
      if (some.empty()) break;
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }

 private:
  std::uint16_t port_;
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
};

class ShareWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SharePort() == 0) GTEST_SKIP() << "PELMAR_COM_SHARE names no COM port";
    ASSERT_TRUE(camera_.ready()) << "pelmar-cli.exe share wrote: " << camera_.output();
  }
  SharedCamera camera_;
};

TEST_F(ShareWin32, ACommandIsAcknowledgedAndItsCompletionFollowsUnderItsSequenceNumber) {
  Controller controller(SOCK_DGRAM, camera_.udp());
  controller.SendTo(Encapsulated(0x0100, kZoomCommand, 7));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kAck, 7)));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kCompletion, 7)));
}

// An inquiry on each datagram form: the value as the camera sent it (90 50
// ... FF), enveloped under the inquiry's number on udp:, bare on udp-raw:.
TEST_F(ShareWin32, AnInquirysValueComesBackOnEachDatagramForm) {
  Controller encapsulated(SOCK_DGRAM, camera_.udp());
  encapsulated.SendTo(Encapsulated(0x0110, kZoomInquiry, 41));
  const Bytes value = encapsulated.Receive();
  ASSERT_GE(value.size(), 11u) << Hex(value);
  const Bytes header = Encapsulated(0x0111, Bytes(value.size() - 8, 0), 41);
  EXPECT_EQ(Hex(Bytes(value.begin(), value.begin() + 8)),
            Hex(Bytes(header.begin(), header.begin() + 8)))
      << "a reply header naming the value's length and the inquiry's number";
  EXPECT_EQ(value[8], 0x90);
  EXPECT_EQ(value[9], 0x50);
  EXPECT_EQ(value.back(), 0xFF);

  Controller raw(SOCK_DGRAM, camera_.udpRaw());
  raw.SendTo(kZoomInquiry);
  EXPECT_EQ(Hex(raw.Receive()), Hex(Bytes(value.begin() + 8, value.end())))
      << "the same value, bare";
}

TEST_F(ShareWin32, TheSequenceResetIsAnsweredAsACameraAnswersIt) {
  Controller controller(SOCK_DGRAM, camera_.udp());
  controller.SendTo(Encapsulated(0x0200, {0x01}, 0));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Encapsulated(0x0201, {0x01}, 0)));
  // Numbering starts again and the next command is served.
  controller.SendTo(Encapsulated(0x0100, kZoomCommand, 0));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kAck, 0)));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kCompletion, 0)));
}

TEST_F(ShareWin32, AStreamControllersMessageSplitInTwoSendsIsServedWhole) {
  Controller controller(SOCK_STREAM, camera_.tcp());
  ASSERT_TRUE(controller.connected());
  controller.Send(Bytes(kZoomCommand.begin(), kZoomCommand.begin() + 3));
  ::Sleep(50);
  controller.Send(Bytes(kZoomCommand.begin() + 3, kZoomCommand.end()));
  Bytes both = kAck;
  both.insert(both.end(), kCompletion.begin(), kCompletion.end());
  EXPECT_EQ(Hex(controller.ReceiveStream(both.size())), Hex(both));
}

// A datagram too short for a header never reaches the line, and the
// controller's next message is served as if it had not come.
TEST_F(ShareWin32, AMalformedDatagramIsDroppedAndTheNextIsServed) {
  Controller controller(SOCK_DGRAM, camera_.udp());
  controller.SendTo({0x01, 0x00, 0x00});
  controller.SendTo(Encapsulated(0x0100, kZoomCommand, 3));
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kAck, 3))) << "the first answer is the command's";
  EXPECT_EQ(Hex(controller.Receive()), Hex(Reply(kCompletion, 3)));
}

// A stream controller's one send that starts a pan, stops it, starts a zoom
// and stops it, and then its end at once, as `printf ... >
// /dev/tcp/HOST/PORT` or `nc -N` sends them: each message reaches the line
// in order (the trace shows each written, the stops above all), and one that
// still reads gets every reply.
TEST_F(ShareWin32, EveryMessageAStreamSentBeforeItsEndReachesTheLineInOrder) {
  struct EndCase {
    const char* name;
    bool readsOn;  // only its sending half is closed
  };
  const EndCase cases[] = {{"closed at once", false}, {"sending half closed, reading on", true}};
  const std::vector<Bytes> burst{kPanLeft, kPanStop, kZoomCommand, kZoomStop};
  Bytes sent;
  Bytes replies;
  for (const Bytes& message : burst) {
    sent.insert(sent.end(), message.begin(), message.end());
    replies.insert(replies.end(), kAck.begin(), kAck.end());
    replies.insert(replies.end(), kCompletion.begin(), kCompletion.end());
  }
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t from = camera_.output().size();
    {
      Controller controller(SOCK_STREAM, camera_.tcp());
      ASSERT_TRUE(controller.connected());
      controller.Send(sent);
      if (c.readsOn) {
        controller.EndSending();
        EXPECT_EQ(Hex(controller.ReceiveStream(replies.size())), Hex(replies));
      }
    }
    for (const Bytes& message : burst) {
      std::string written = Hex(message);
      written.back() = '\t';
      from = camera_.WaitForOutput(written + "sent", from);
      ASSERT_NE(from, std::string::npos) << "not written in order: " << written << "\n"
                                         << camera_.output();
    }
  }
  EXPECT_EQ(camera_.output().find("queue full"), std::string::npos) << camera_.output();
}

}  // namespace
