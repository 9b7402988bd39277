#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "link/escape_controls.h"
#include "link/exchange_log.h"
#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "support/posix/panel_fixture.h"
#include "system/posix/file_descriptor.h"
#include "transport/serial/serial_port.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::ReplyStyle;

// What the panel's actions leave in the log: one row with an inquiry and one
// button, a command and a sweep, against the camera in each of its moods.
class TrafficPanelTest : public pelmar::testing::PanelFixture {
 protected:
  struct Line {
    Direction direction;
    std::string hex;
    RecordOutcome outcome;
    std::string words;
    bool operator==(const Line&) const = default;
  };

  std::vector<Line> Lines() {
    std::vector<Line> lines;
    const ExchangeLog& log = panel.link().log();
    for (std::size_t i = 0; i < log.size(); ++i) {
      const ExchangeRecord& r = log.at(i);
      std::string words;
      for (const DecodedMessage& m : DecodeRecord(r))
        words += (words.empty() ? "" : "; ") + m.words;
      lines.push_back({r.direction, HexBytes(r.data()), r.outcome, words});
    }
    return lines;
  }
};

TEST_F(TrafficPanelTest, ACommandAndASweepLeaveTheirRecordsInOrder) {
  using D = Direction;
  using O = RecordOutcome;
  const Line sentCommand{D::Sent, "81 01 04 00 02 FF", O::Sent,
                         "button 1 \"Power On\" command, value 0x0002"};
  const Line sentInquiry{D::Sent, "81 09 04 47 FF", O::Sent, "row 1 \"Zoom\" inquiry"};
  struct Case {
    const char* what;
    ReplyStyle style;
    Line commandReply;
    Line inquiryReply;
  };
  const Case cases[] = {
      {"normal",
       ReplyStyle::Normal,
       {D::Received, "90 41 FF 90 51 FF", O::Passed, "ACK socket 1; Completion socket 1"},
       {D::Received, "90 50 00 FF", O::Value, "Inquiry reply, value 0x0000"}},
      {"silent",
       ReplyStyle::Silent,
       {D::Received, "", O::NoResponse, "nothing within 100 ms"},
       {D::Received, "", O::NoResponse, "nothing within 100 ms"}},
      {"error",
       ReplyStyle::ErrorReply,
       {D::Received, "90 60 02 FF", O::ErrorReply, "Error 02: Syntax Error"},
       {D::Received, "90 60 02 FF", O::ErrorReply, "Error 02: Syntax Error"}},
      {"foreign header",
       ReplyStyle::ForeignHeader,
       // The walk stops at the first byte; the rest is not read.
       {D::Received, "A0 41 FF A0 51 FF", O::ForeignHeader,
        "foreign header 0xA0 (camera 2), expected 0x90"},
       {D::Received, "A0 50 00 FF", O::ForeignHeader,
        "foreign header 0xA0 (camera 2), expected 0x90"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCamera({c.style});
    SetReplySupport(true);
    Load(
        "Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n"
        "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    panel.link().log().Clear();
    Act([&] { panel.OnCommandButton(1); });
    Act([&] { panel.OnConnect(); });
    const std::vector<Line> expected{sentCommand, c.commandReply, sentInquiry, c.inquiryReply};
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i].direction, expected[i].direction);
      EXPECT_EQ(lines[i].hex, expected[i].hex);
      EXPECT_EQ(lines[i].outcome, expected[i].outcome);
      EXPECT_EQ(lines[i].words, expected[i].words);
    }
    const ExchangeLog& log = panel.link().log();
    EXPECT_EQ(log.at(1).exchange, log.at(0).exchange) << "a reply belongs to its message";
    EXPECT_EQ(log.at(2).exchange, log.at(0).exchange + 1);
    EXPECT_GE(log.at(1).sinceWrite, std::chrono::milliseconds(100));
    EXPECT_EQ(log.at(0).portName(), camera->devicePath());
    view.messages.clear();
  }
}

// One walk judges a reply: the box the operator sees, the outcome and the
// fault mark of the trace line, and the marks of the traffic view's lines all
// follow it, for a command and for an inquiry alike.
TEST_F(TrafficPanelTest, TheBoxTheOutcomeAndTheFaultMarksAgree) {
  using pelmar::testing::ErrorBox;
  using pelmar::testing::RecordedMessage;
  using pelmar::testing::WarningBox;
  const ReplyMode C = ReplyMode::Command;
  const ReplyMode I = ReplyMode::Inquiry;
  const std::vector<RecordedMessage> none;
  const std::vector<RecordedMessage> undefined{ErrorBox("Undefined VISCA reply")};
  const std::vector<RecordedMessage> syntax{WarningBox("VISCA error response\nSyntax Error")};
  struct Case {
    const char* what;
    Bytes reply;
    ReplyMode mode;
    std::vector<RecordedMessage> box;
    const char* outcome;  // the trace's column
    const char* fault;    // the trace's mark
  };
  const Case cases[] = {
      {"acknowledge and completion", {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, C, none, "passed", ""},
      {"acknowledge and completion",
       {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF},
       I,
       none,
       "unrecognised",
       "!"},
      {"completion with data", {0x90, 0x50, 0x02, 0xFF}, C, undefined, "foreign", "!"},
      {"completion with data", {0x90, 0x50, 0x02, 0xFF}, I, none, "value", ""},
      {"acknowledge with a byte too many", {0x90, 0x41, 0x00, 0xFF}, C, undefined, "foreign", "!"},
      {"acknowledge with a byte too many", {0x90, 0x41, 0x00, 0xFF}, I, undefined, "foreign", "!"},
      {"acknowledge on socket 3", {0x90, 0x43, 0xFF}, C, none, "unrecognised", "!"},
      {"acknowledge on socket 3", {0x90, 0x43, 0xFF}, I, none, "unrecognised", "!"},
      {"completion without a value", {0x90, 0x50, 0xFF}, C, none, "passed", ""},
      {"completion without a value", {0x90, 0x50, 0xFF}, I, none, "unrecognised", "!"},
      {"syntax error", {0x90, 0x60, 0x02, 0xFF}, C, syntax, "error", "!"},
      {"syntax error", {0x90, 0x60, 0x02, 0xFF}, I, syntax, "error", "!"},
      {"another camera", {0xA0, 0x41, 0xFF}, C, undefined, "foreign", "!"},
      {"another camera", {0xA0, 0x50, 0x02, 0xFF}, I, undefined, "foreign", "!"},
      {"acknowledge cut short", {0x90, 0x41}, C, none, "passed", ""},
      {"acknowledge cut short", {0x90, 0x41}, I, none, "passed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.mode == C ? " to a command" : " to an inquiry"));
    StartCamera({.style = ReplyStyle::Scripted, .script = c.reply});
    SetReplySupport(true);
    Load(
        "Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\n"
        "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    view.messages.clear();
    if (c.mode == C) {
      Act([&] { panel.OnCommandButton(1); });
    } else {
      Act([&] { panel.OnConnect(); });
    }
    EXPECT_EQ(view.messages, c.box);
    const ExchangeLog& log = panel.link().log();
    const ExchangeRecord& reply = log.at(log.size() - 1);
    ASSERT_EQ(HexBytes(reply.data()), HexBytes(c.reply));
    std::vector<std::string> columns;
    std::stringstream line(FormatTraceLine(reply));
    for (std::string column; std::getline(line, column, '\t');) columns.push_back(column);
    ASSERT_GE(columns.size(), 7u);
    EXPECT_EQ(columns[5], c.outcome);
    EXPECT_EQ(columns[6], c.fault);
    // The traffic view marks its lines from the same messages: a box means a
    // marked line, and no line is marked in a reply the trace calls clean.
    const std::vector<DecodedMessage> messages = DecodeRecord(reply);
    const bool marked = std::any_of(messages.begin(), messages.end(),
                                    [](const DecodedMessage& m) { return m.fault; });
    EXPECT_EQ(marked, std::string(c.fault) == "!");
    if (!c.box.empty()) {
      EXPECT_TRUE(marked);
    }
  }
}

// A message the port failed to write is recorded as failed, with the error,
// not as sent. On a line whose output is held, the write times out.
TEST_F(TrafficPanelTest, AWriteThatTimesOutIsRecordedAsFailed) {
  StartCamera();
  SetReplySupport(true);
  Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  auto& serial = dynamic_cast<CSerialPort&>(panel.link().port());
  ASSERT_EQ(::tcflow(static_cast<int>(serial.systemHandle()), TCOOFF), 0);
  view.messages.clear();
  Act([&] { panel.OnCommandButton(1); });
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "Connection timed out");
  const ExchangeLog& log = panel.link().log();
  const ExchangeRecord& sent = log.at(log.size() - 1);
  EXPECT_EQ(sent.direction, Direction::Sent);
  EXPECT_EQ(sent.outcome, RecordOutcome::WriteFailed);
  const std::string line = FormatTraceLine(sent);
  EXPECT_NE(line.find("\tout\t"), std::string::npos) << line;
  EXPECT_NE(line.find("\t81 01 04 00 02 FF\tfailed\t!\t\tbutton 1 \"Power On\" command, value "
                      "0x0002, not sent: Connection timed out"),
            std::string::npos)
      << line;

  ASSERT_EQ(::tcflow(static_cast<int>(serial.systemHandle()), TCOON), 0);
  Act([&] { panel.OnCommandButton(1); });
  EXPECT_EQ(log.at(log.size() - 2).outcome, RecordOutcome::Sent) << "the next write went out";
}

// A read that raises is recorded as a failed write is: an "in" line marked
// failed, with the error the box shows, after what the exchange had read. A
// pty pulled out and a stream reset, with and without fast replies.
TEST_F(TrafficPanelTest, AReadThatFailsIsRecordedAsFailed) {
  const struct {
    const char* what;
    sim::Transport transport;
    bool fast;
    std::string error;
    bool broadcast = false;
  } cases[] = {
      {"pty, fixed wait", sim::Transport::Pty, false, "Input/output error"},
      {"pty, fast replies", sim::Transport::Pty, true, "Input/output error"},
      {"stream, fixed wait", sim::Transport::Tcp, false, "Connection reset by peer"},
      {"stream, fast replies", sim::Transport::Tcp, true, "Connection reset by peer"},
      {"pty, an Address Set", sim::Transport::Pty, false, "Input/output error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    transport = c.transport;
    panel.SetFastReplies(c.fast);
    // Hangs up on the first message, without answering it, once the panel's
    // write has returned: the read is what fails.
    StartCamera({.hangUpAfter = 1, .processingDelay = std::chrono::milliseconds(40)});
    SetReplySupport(true);
    Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    view.messages.clear();
    Act([&] {
      if (c.broadcast) {
        station.chain.OnSetCameraAddresses();
      } else {
        panel.OnCommandButton(1);
      }
    });
    // A pty pulled out is a serial device gone: the lost port follows it, as
    // in every window, with a box of its own and a record of its going
    // after the read's.
    const bool deviceGone = c.transport == sim::Transport::Pty;
    ASSERT_EQ(view.messages.size(), deviceGone ? 2u : 1u);
    EXPECT_EQ(view.messages[0].text, c.error);
    const ExchangeLog& log = panel.link().log();
    const std::size_t readAt = log.size() - (deviceGone ? 2 : 1);
    if (deviceGone) {
      EXPECT_EQ(log.at(log.size() - 1).outcome, RecordOutcome::Gone);
    }
    const ExchangeRecord& read = log.at(readAt);
    EXPECT_EQ(read.direction, Direction::Received);
    EXPECT_EQ(read.outcome, RecordOutcome::ReadFailed);
    EXPECT_EQ(log.at(readAt - 1).outcome, RecordOutcome::Sent);
    const std::string line = FormatTraceLine(read);
    EXPECT_NE(line.find("\tin\t"), std::string::npos) << line;
    EXPECT_NE(line.find("\tfailed\t!\t"), std::string::npos) << line;
    EXPECT_NE(line.find("read failed: " + c.error), std::string::npos) << line;
  }
}

namespace {

// Brings the loopback interface of this network up, or takes its IPv4
// address away, so that a datagram to 127.0.0.1 has no way out.
bool SetUpLoopback(bool withAddress) {
  const system::FileDescriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (withAddress) {
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return false;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
  }
  auto* address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_ANY);  // setting no address removes it
  return ::ioctl(control.get(), SIOCSIFADDR, &request) == 0;
}

}  // namespace

// The same for a datagram the system refuses to send. The loopback address
// goes away in a network of the test's own (a child process in a new user and
// network namespace), so nothing can leave the machine.
TEST_F(TrafficPanelTest, ADatagramThatCannotBeSentIsRecordedAsFailed) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::string result;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !SetUpLoopback(true)) {
      result = "skip";
    } else {
      transport = sim::Transport::Udp;
      StartCamera();
      SetReplySupport(true);
      Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
      view.messages.clear();
      Act([&] { panel.OnCommandButton(1); });
      result = view.messages.empty() ? "answered" : "not answered";
      if (SetUpLoopback(false)) {
        Act([&] { panel.OnCommandButton(1); });
        const ExchangeLog& log = panel.link().log();
        result += '\n' + (view.messages.empty() ? std::string("no box") : view.messages[0].text);
        result += '\n' + FormatTraceLine(log.at(log.size() - 1));
      }
    }
    const ssize_t written = ::write(report[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(report[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << result;
  if (result == "skip") GTEST_SKIP() << "no network namespace of our own here";
  std::vector<std::string> lines;
  std::stringstream in(result);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << result;
  EXPECT_EQ(lines[0], "answered") << "the camera answered while it could be reached";
  EXPECT_EQ(lines[1], "Network is unreachable");
  EXPECT_NE(lines[2].find("\tout\t"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\t81 01 04 00 02 FF\tfailed\t!\t\t"), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(", not sent: Network is unreachable")) << lines[2];
}

// A datagram the encapsulated form drops shows as a record of its own between
// the message and its reply, with the datagram as it came and why it went.
TEST_F(TrafficPanelTest, DroppedDatagramsAreNotedWithTheirReason) {
  using D = Direction;
  using O = RecordOutcome;
  struct Case {
    const char* what;
    sim::Stray stray;
    std::string hex;
    std::string words;  // for another sender: its start and its end
    std::string wordsEnd;
  };
  const Case cases[] = {
      {"the previous message's sequence number", sim::Stray::OtherSequence,
       "01 11 00 04 00 00 00 01 90 60 02 FF",
       "datagram dropped: sequence number 1, the exchange's is 2", ""},
      {"a control reply", sim::Stray::OtherPayloadType, "02 01 00 04 00 00 00 02 90 60 02 FF",
       "datagram dropped: payload type 0x0201, not a VISCA reply (0x0111)", ""},
      {"another sender", sim::Stray::OtherSender, "01 11 00 04 00 00 00 02 90 60 02 FF",
       "datagram from 127.0.0.1:", " dropped: not the camera's address"},
  };
  transport = sim::Transport::Udp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCamera({.stray = c.stray});  // a new camera, and the sequence starts again
    SetReplySupport(true);
    Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    // The first exchange also takes whatever answer to the reset at "Open"
    // comes late; the second one is looked at.
    Act([&] { panel.OnCommandButton(1); });
    panel.link().log().Clear();
    view.messages.clear();
    Act([&] { panel.OnCommandButton(1); });
    EXPECT_TRUE(view.messages.empty());
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].hex, "81 01 04 00 02 FF");
    EXPECT_EQ(lines[1].direction, D::Received);
    EXPECT_EQ(lines[1].outcome, O::Dropped);
    EXPECT_EQ(lines[1].hex, c.hex);
    EXPECT_TRUE(lines[1].words.starts_with(c.words)) << lines[1].words;
    EXPECT_TRUE(lines[1].words.ends_with(c.wordsEnd)) << lines[1].words;
    EXPECT_EQ(lines[2].hex, "90 41 FF 90 51 FF");
    EXPECT_EQ(lines[2].outcome, O::Passed);
    const ExchangeLog& log = panel.link().log();
    EXPECT_EQ(log.at(1).exchange, log.at(0).exchange) << "noted under the exchange it came in";
    EXPECT_NE(FormatTraceLine(log.at(1)).find("\tin\t"), std::string::npos);
  }
}

// With fast replies, a message that answers nothing the exchange asked is
// taken out of the reply and noted on its own line, between the message and
// its answer, without a fault mark.
TEST_F(TrafficPanelTest, MessagesPassedOverAreNotedOnLinesOfTheirOwn) {
  using O = RecordOutcome;
  struct Case {
    const char* what;
    sim::Behaviour behaviour;
    std::vector<Line> replies;
  };
  const Case cases[] = {
      {"a network change before the answer",
       {.networkChangeBefore = 1, .processingDelay = std::chrono::milliseconds(10)},
       {{Direction::Received, "90 38 FF", O::NetworkChange,
         "Network change: set the addresses again (it answers no message: passed over)"},
        {Direction::Received, "90 41 FF 90 51 FF", O::Passed,
         "ACK socket 1; Completion socket 1; ended: completion"}}},
      {"a completion before the acknowledge",
       {.style = ReplyStyle::Scripted,
        .script = {0x90, 0x52, 0xFF, 0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
       {{Direction::Received, "90 52 FF", O::Late,
         "Completion socket 2: late, for an earlier message (passed over)"},
        {Direction::Received, "90 41 FF 90 51 FF", O::Passed,
         "ACK socket 1; Completion socket 1; ended: completion"}}},
      {"an error in the other socket, after the acknowledge",
       {.style = ReplyStyle::Scripted,
        .script = {0x90, 0x41, 0xFF, 0x90, 0x62, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
       {{Direction::Received, "90 62 41 FF", O::Late,
         "Error 41: Command not executable in current mode, socket 2: late, for an earlier "
         "message (passed over)"},
        {Direction::Received, "90 41 FF 90 51 FF", O::Passed,
         "ACK socket 1; Completion socket 1; ended: completion"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCamera(c.behaviour);
    panel.SetFastReplies(true);
    SetReplySupport(true);
    Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
    panel.link().log().Clear();
    view.messages.clear();
    Act([&] { panel.OnCommandButton(1); });
    EXPECT_TRUE(view.messages.empty());
    std::vector<Line> lines = Lines();
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the message
    EXPECT_EQ(lines, c.replies);
    const ExchangeLog& log = panel.link().log();
    const std::string line = FormatTraceLine(log.at(1));
    EXPECT_NE(line.find("\tin\t"), std::string::npos) << line;
    EXPECT_EQ(line.find("\t!\t"), std::string::npos) << line;
  }
}

TEST_F(TrafficPanelTest, TraceLinesKeepTheirColumns) {
  StartCamera();
  SetReplySupport(true);
  Load("Tab\there,1,3,0,01,04,00,00,00,1,1,0,02\n");
  Act([&] { panel.OnCommandButton(1); });
  const ExchangeLog& log = panel.link().log();
  ASSERT_EQ(log.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string line = FormatTraceLine(log.at(i));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
  }
  const std::string sent = FormatTraceLine(log.at(0));
  EXPECT_NE(sent.find("\tout\t1\t81 01 04 00 02 FF\tsent\t\t\tbutton 1 \"Tab\\there\" command"),
            std::string::npos)
      << sent;
  const std::string reply = FormatTraceLine(log.at(1));
  EXPECT_NE(reply.find("\tin\t1\t90 41 FF 90 51 FF\tpassed\t\t1"), std::string::npos) << reply;
}

TEST_F(TrafficPanelTest, TheCameraLogsTheSameLinesFromItsSide) {
  StartCamera({ReplyStyle::ErrorReply});
  std::mutex mutex;
  std::vector<std::string> cameraLines;
  camera->SetTrafficObserver([&](bool toCamera, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    cameraLines.push_back(FormatCameraTraceLine(std::chrono::nanoseconds{}, "cam",
                                                toCamera ? Direction::Sent : Direction::Received,
                                                bytes, ReplyMode::Command, 1));
  });
  SetReplySupport(true);
  Load("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n");
  Act([&] { panel.OnCommandButton(1); });
  const ExchangeLog& log = panel.link().log();
  ASSERT_EQ(log.size(), 2u);
  std::lock_guard lock(mutex);
  ASSERT_EQ(cameraLines.size(), 2u);
  // Direction, hex bytes and the reply's words agree column for column.
  auto columns = [](const std::string& line, std::initializer_list<int> wanted) {
    std::vector<std::string> all;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      all.push_back(line.substr(start, tab - start));
    }
    all.push_back(line.substr(start));
    std::vector<std::string> picked;
    for (int i : wanted) picked.push_back(all.at(static_cast<std::size_t>(i)));
    return picked;
  };
  EXPECT_EQ(columns(cameraLines[0], {2, 4}), columns(FormatTraceLine(log.at(0)), {2, 4}));
  EXPECT_EQ(columns(cameraLines[0], {8})[0], "command to camera 1");
  EXPECT_EQ(columns(cameraLines[1], {2, 4, 6, 8}),
            columns(FormatTraceLine(log.at(1)), {2, 4, 6, 8}));
}

}  // namespace
}  // namespace pelmar::link
