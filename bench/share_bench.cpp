// A serial camera shared by pelmar-cli share: what a controller's exchange
// costs above the same exchange made directly on the line, how many
// messages one controller gets through at 115200 baud, and the CPU the
// sharing process uses while nobody talks to it. The camera is the program
// pelmar-camera --paced on a pseudo-terminal, keeping line time; the
// controllers are sockets on the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/posix/process.h"
#include "system/posix/file_descriptor.h"
#include "transport/serial/serial_port.h"

namespace {

using namespace pelmar;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// 81 01 04 07 02 FF, zoom tele: acknowledged 90 41 FF, completed 90 51 FF.
const Bytes kZoom{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// What a started program printed first that matches `pattern`, within 10 s.
std::smatch WaitForLine(const testing::StartedProcess& process, const std::regex& pattern) {
  const auto deadline = Clock::now() + 10s;
  static std::string out;
  while (Clock::now() < deadline) {
    out = process.OutSoFar();
    std::smatch match;
    if (std::regex_search(out, match, pattern)) return match;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("no line matching the expected output from " + out);
}

// pelmar-camera --paced on a pty; the path it prints.
class PacedCamera {
 public:
  PacedCamera() : process_({PELMAR_CAMERA_PATH, "--paced"}) {
    path = WaitForLine(process_, std::regex("^(/dev/pts/[0-9]+)"))[1];
  }
  std::string path;

 private:
  testing::StartedProcess process_;
};

// pelmar-cli share on that camera's pty at `baud`, on any free UDP port.
class Shared {
 public:
  Shared(const std::string& device, int baud)
      : process_({PELMAR_CLI_PATH, "--share-udp", "0", "share", device, std::to_string(baud)}) {
    port = static_cast<std::uint16_t>(
        std::stoi(WaitForLine(process_, std::regex("sharing on udp:127\\.0\\.0\\.1:([0-9]+)"))[1]));
  }
  pid_t pid() const { return process_.pid(); }
  std::uint16_t port = 0;

 private:
  testing::StartedProcess process_;
};

// A VISCA over IP controller on the loopback.
class Controller {
 public:
  explicit Controller(std::uint16_t port) {
    socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      throw std::runtime_error("cannot reach the shared camera");
    }
  }
  void SendCommand(const Bytes& message) {
    std::array<std::uint8_t, 8 + 16> d{0x01,
                                       0x00,
                                       0x00,
                                       static_cast<std::uint8_t>(message.size()),
                                       static_cast<std::uint8_t>(sequence_ >> 24),
                                       static_cast<std::uint8_t>(sequence_ >> 16),
                                       static_cast<std::uint8_t>(sequence_ >> 8),
                                       static_cast<std::uint8_t>(sequence_)};
    std::copy(message.begin(), message.end(), d.begin() + 8);
    ++sequence_;
    if (::send(socket_.get(), d.data(), 8 + message.size(), 0) < 0) {
      throw std::runtime_error("send failed");
    }
  }
  // The next reply's VISCA bytes, within 2 s; nothing when none came.
  std::optional<Bytes> Receive() {
    pollfd entry{socket_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 2000) <= 0) return std::nullopt;
    std::array<std::uint8_t, 64> buffer{};
    const ssize_t n = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
    if (n <= 8) return std::nullopt;
    return Bytes(buffer.begin() + 8, buffer.begin() + n);
  }
  // Waits for the reply whose second byte's high nibble is `kind` (4:
  // acknowledge, 5: completion); false when another or none came.
  bool Await(std::uint8_t kind) {
    const std::optional<Bytes> reply = Receive();
    return reply && reply->size() >= 3 && ((*reply)[1] >> 4) == kind;
  }

 private:
  system::FileDescriptor socket_;
  std::uint32_t sequence_ = 1;
};

void ReportSpread(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}

// The same command on the line itself, through the real serial code: from
// its write to its acknowledge's last byte; the completion is read before
// the next.
void BM_DirectAcknowledge(benchmark::State& state) {
  const auto baud = static_cast<int>(state.range(0));
  PacedCamera camera;
  transport::CSerialPort port;
  port.OpenDevice(camera.path, baud);
  std::vector<double> ms;
  // Terminators read beyond those waited for: at a high speed the
  // completion often arrives in the same read as the acknowledge, and is
  // the next wait's.
  int early = 0;
  // Reads until `count` terminators have come; false at 2 s.
  const auto readReplies = [&](int count) {
    const int taken = std::min(count, early);
    early -= taken;
    count -= taken;
    const auto deadline = Clock::now() + 2s;
    std::array<std::uint8_t, 32> buffer{};
    while (count > 0 && port.WaitForInput(deadline)) {
      const std::size_t n = port.Read(buffer.data(), buffer.size());
      count -= static_cast<int>(std::count(buffer.begin(), buffer.begin() + n, 0xFF));
    }
    if (count < 0) early += -count;
    return count <= 0;
  };
  for (auto _ : state) {
    const auto start = Clock::now();
    port.Write(kZoom.data(), kZoom.size());
    if (!readReplies(1)) state.SkipWithError("no acknowledge");
    ms.push_back(Milliseconds(Clock::now() - start));
    if (!readReplies(1)) state.SkipWithError("no completion");
  }
  ReportSpread(state, ms);
}
BENCHMARK(BM_DirectAcknowledge)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// A controller's command through pelmar-cli share: from its datagram to the
// acknowledge's datagram.
void BM_SharedAcknowledge(benchmark::State& state) {
  const auto baud = static_cast<int>(state.range(0));
  PacedCamera camera;
  Shared shared(camera.path, baud);
  Controller controller(shared.port);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    controller.SendCommand(kZoom);
    if (!controller.Await(4)) state.SkipWithError("no acknowledge");
    ms.push_back(Milliseconds(Clock::now() - start));
    if (!controller.Await(5)) state.SkipWithError("no completion");
  }
  ReportSpread(state, ms);
}
BENCHMARK(BM_SharedAcknowledge)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// One controller sending each command as soon as the last was
// acknowledged, for 2 s at 115200 baud: messages per second.
void BM_SharedRate(benchmark::State& state) {
  PacedCamera camera;
  Shared shared(camera.path, 115200);
  Controller controller(shared.port);
  double rate = 0;
  int refused = 0;
  for (auto _ : state) {
    int done = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 2s) {
      controller.SendCommand(kZoom);
      // The last command's completion may come first.
      std::optional<Bytes> reply;
      do {
        reply = controller.Receive();
      } while (reply && reply->size() >= 2 && ((*reply)[1] >> 4) == 5);
      if (!reply || reply->size() < 3) {
        state.SkipWithError("no acknowledge");
        break;
      }
      if (((*reply)[1] >> 4) != 4) ++refused;
      ++done;
    }
    rate = done / std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["messages_per_s"] = rate;
  state.counters["refused"] = refused;
}
BENCHMARK(BM_SharedRate)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU time (user and system) the process has used, from /proc/PID/stat.
double CpuMilliseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Past the command's name, which may hold spaces: fields 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// pelmar-cli share over 10 s in which no controller sends anything, after
// one has been served (so that it knows a controller).
void BM_SharedIdleCpu(benchmark::State& state) {
  PacedCamera camera;
  Shared shared(camera.path, 9600);
  Controller controller(shared.port);
  controller.SendCommand(kZoom);
  if (!controller.Await(4) || !controller.Await(5)) state.SkipWithError("no reply");
  double used = 0;
  for (auto _ : state) {
    const double before = CpuMilliseconds(shared.pid());
    std::this_thread::sleep_for(10s);
    used = CpuMilliseconds(shared.pid()) - before;
  }
  state.counters["cpu_ms"] = used;
}
BENCHMARK(BM_SharedIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
