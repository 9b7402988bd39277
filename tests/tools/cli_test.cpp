/*
 * Runs the built pelmar-cli program as a child process, mostly against a simulated camera, and
 * checks what a user or a camera would see: the end status or signal, standard output, standard
 * error and the bytes on the wire. A typical test writes a command file to a temporary place,
 * hands the program a script of actions through Cli, and splits the output with Lines or Fields to
 * compare it. Tests that must act while the program runs, by sending a signal or closing its pipe,
 * start it in the background and collect its result later. They first wait for a sign of progress,
 * such as a received command or a trace line, so that the action meets the intended moment. A few
 * tests call the linked port printer or read the usage text directly.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <thread>

#include "sim/posix/virtual_camera.h"
#include "support/posix/as_ordinary_user.h"
#include "support/posix/camera_ports.h"
#include "support/posix/fake_device_tree.h"
#include "support/posix/file_size_limit.h"
#include "support/posix/process.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"
#include "tools/cli_script.h"
#include "transport/serial/posix/port_description.h"

namespace pelmar::tools {
namespace {

using pelmar::testing::ProcessResult;
using pelmar::testing::RunProcess;
using pelmar::testing::TempFile;
using sim::Bytes;

// Shared by many tests, whose expected bytes and rows follow from it. Gain has 8 values starting
// at hexadecimal 10, so position 6 is sent as 0x16 and shown as 22. WB picks one of three labelled
// values, 0 to 2. Power On is a button that sends 02. A change to a number here changes wire
// bytes, row lines and trace texts further down.
constexpr const char* kCommands =
    "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n"
    "WB,1,3,3,01,04,35,00,00,1,3,0,0,1,2,,,,,,,,,,,,Auto,Indoor,Outdoor\n"
    "Power On,1,3,0,01,04,00,00,00,1,1,0,02\n";

// The arguments are taken by value because the program's own path has to be put in front of them;
// callers therefore list just the words of the script. The call returns once the program has
// ended, so a test that must step in during the run starts the process itself instead.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), PELMAR_CLI_PATH);
  return RunProcess(args);
}

// One run of the program: its arguments, the status it ends with and what
// it writes on standard error.
struct CliCase {
  // Names the case in a failure message; the program does not get it.
  const char* what;
  std::vector<std::string> args;
  int status;
  // Compared as a whole, so an extra box or a missing newline fails the case. Empty means that
  // nothing may be written there.
  std::string err;
};

// Standard output is not compared here, so a case whose script also prints something there, such
// as one ending in "show", passes on its status and standard error alone. The checks do not stop
// the loop: after a failing case the later ones still run.
void ExpectEachCliCase(std::span<const CliCase> cases) {
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// The newline that ends the text adds no empty last line, and empty text gives an empty list,
// while blank lines in the middle are kept. A count of lines is thus the count of newlines when
// the text ends in one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PelmarCli, LoadSweepAndThumbReleasePutExactBytesOnTheWire) {
  // The same script on a line and on each network form; the speed is not
  // used on the network.
  for (const sim::Transport transport : pelmar::testing::kAllTransports) {
    SCOPED_TRACE(pelmar::testing::TransportName(transport));
    const std::unique_ptr<sim::VirtualCamera> camera = pelmar::testing::MakeCamera(transport);
    // The sweep is to find the controls away from their first position: 0x14 is Gain's position 4
    // (0x10 + 4) and 0x02 is WB's third label, Outdoor. The Gain row later shows 22 and not 20
    // because the script moves the thumb after the sweep.
    camera->SetInquiryValue({0x04, 0x4C}, {0x14});
    camera->SetInquiryValue({0x04, 0x35}, {0x02});
    TempFile file(kCommands);
    // The order matters: "connect" is refused unless the port is open and Reply Support is on, and
    // the sweep needs the loaded rows to know what to ask. "show" comes last so that it prints the
    // state the other actions left.
    const ProcessResult r = Cli({"open", camera->portText(), "115200", "reply", "on", "load",
                                 file.path(), "connect", "slide", "1", "6", "press", "1", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The first two messages are the sweep's inquiries for the two slider rows. Then comes the
    // thumb's release with 0x10 + 6 = 0x16, and last the button with its 02. The button gets no
    // inquiry in the sweep.
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x09, 0x04, 0x4C, 0xFF},
                                                      {0x81, 0x09, 0x04, 0x35, 0xFF},
                                                      {0x81, 0x01, 0x04, 0x4C, 0x16, 0xFF},
                                                      {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}));
    const std::vector<std::string> lines = Lines(r.out);
    // The 33 lines are 20 slider rows, 10 buttons and 3 lines of state. Hence index 20 is the
    // first button and index 30 the Connect line. Slots without a definition are printed too, with
    // dashes. The check guards the fixed indexes below.
    ASSERT_EQ(lines.size(), 33u);
    // After the name come the shown value, the lowest and highest position and the current
    // position. Eight values give positions 0 to 7, and position 6 shows 0x10 + 6 = 22.
    EXPECT_EQ(lines[0], "row\t1\tGain\t22\t0\t7\t6");
    EXPECT_EQ(lines[1], "row\t2\tWB\tOutdoor\t0\t2\t2");
    EXPECT_EQ(lines[2], "row\t3\t---\t---\t0\t0\t0");
    EXPECT_EQ(lines[20], "button\t1\tPower On");
    EXPECT_EQ(lines[21], "button\t2\t---");
    EXPECT_EQ(lines[30], "connect\tenabled");
    EXPECT_EQ(lines[31], "reply-support\ton");
    EXPECT_EQ(lines[32], "file\t" + file.path());
  }
}

TEST(PelmarCli, MessageBoxesGoToStandardErrorAndSetTheStatus) {
  // The camera answers commands with an error reply of code 0x41, which the box has to turn into
  // the words of the first case.
  sim::VirtualCamera camera(1, {sim::ReplyStyle::ErrorReply, {}, 0x41});
  TempFile file(kCommands);
  // Under the test's own folder, where nobody can have made it.
  const std::string missing = file.dir() + "/no-such-dir/x.csv";
  // A box alone does not decide the status: the HELP box leaves 0, while a refused or failed
  // action gives 1. In "load show" the second word is taken as the next action and not as a path,
  // so the load counts as cancelled and the script still ends with 0. The error number for the
  // missing file is 3 because its folder is missing too; where just the file is missing, the check
  // test below expects 2.
  const CliCase cases[] = {
      {"error reply",
       {"open", camera.devicePath(), "reply", "on", "load", file.path(), "press", "1"},
       1,
       "Error: VISCA error response\n  Command not executable in current mode\n"},
      {"the hidden HELP button's box has no icon",
       {"help-button"},
       0,
       "pelmar-cli: To Be Defined\n"},
      {"port closed", {"load", file.path(), "press", "1"}, 1, "Error: COMPORT is not opened yet\n"},
      {"no such port",
       {"open", "/dev/pelmar-nothing"},
       1,
       "pelmar-cli: No such file or directory\n"},
      {"disabled Connect",
       {"connect"},
       1,
       "pelmar-cli: \"Connect\" is disabled: it needs an open port and Reply Support\n"},
      {"cancelled chooser", {"load", "show"}, 0, ""},
      // The open message has no icon; a failed load fails the script all the same.
      {"command file that cannot be opened",
       {"load", missing},
       1,
       "pelmar-cli: Can't open file " + missing + ", error = 3\n"},
  };
  ExpectEachCliCase(cases);
}

// The chain's actions report in a box; the status says whether the chain answered.
TEST(PelmarCli, ChainActionsSayWhatCameBack) {
  // Three separate lines are needed, since the number found depends on what is behind the port:
  // three cameras in a chain, one alone, and one that does not reply. The last must end in status
  // 1 although the port itself opened without trouble.
  sim::VirtualCamera chain(1);
  chain.MakeChain(3);
  sim::VirtualCamera single(1);
  sim::VirtualCamera silent(1, {sim::ReplyStyle::Silent});
  const CliCase cases[] = {
      {"a chain of three",
       {"open", chain.devicePath(), "9600", "address-set", "if-clear"},
       0,
       "pelmar-cli: 3 camera(s) found: addresses 1 to 3\n"
       "pelmar-cli: The chain answered: the cameras' interfaces are cleared\n"},
      {"a single camera behind the line",
       {"open", single.devicePath(), "address-set", "if-clear"},
       0,
       "pelmar-cli: 1 camera(s) found: addresses 1 to 1\n"
       "pelmar-cli: The chain answered: the cameras' interfaces are cleared\n"},
      {"no answer behind the line",
       {"open", silent.devicePath(), "address-set"},
       1,
       "Error: No camera answered the Address Set\n"},
      {"port closed", {"if-clear"}, 1, "Error: COMPORT is not opened yet\n"},
  };
  ExpectEachCliCase(cases);
}

// Waits until `text` shows in what `read` gives, for at most 10 s.
bool WaitForText(const std::function<std::string()>& read, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The scripted panel asks nobody: a Network Change that the camera program
// sends on SIGUSR1 after the addresses are set, while the script waits, is
// named by the next exchange, and once that action is over the question goes
// to standard error as one line, after the trace of the action, answered
// No: the addresses are not set again.
TEST(PelmarCli, ANetworkChangeAfterTheAddressesAreSetPrintsTheQuestion) {
  // The camera is a process of its own here, unlike in the other tests, because it is told to
  // change its chain by a signal sent to its process number.
  pelmar::testing::StartedProcess camera({PELMAR_CAMERA_PATH, "--chain", "3"});
  // A newline shows that the first line is complete. Without this wait the path taken from that
  // line could be cut short or not be there at all.
  ASSERT_TRUE(WaitForText([&] { return camera.OutSoFar(); }, "\n"));
  const std::string pty = Lines(camera.OutSoFar()).front();
  TempFile file(kCommands);
  // The "wait 3" holds the script still between two exchanges, so the Network Change arrives while
  // no reply is awaited. The press after it is the exchange that finds the message.
  pelmar::testing::StartedProcess cli({PELMAR_CLI_PATH, "--trace", "open", pty, "reply", "on",
                                       "load", file.path(), "address-set", "wait", "3", "press",
                                       "1"});
  // The Address Set's reply is in the trace once its action is over.
  ASSERT_TRUE(WaitForText([&] { return cli.ErrSoFar(); }, "\t88 30 04 FF\t"));
  ::kill(camera.pid(), SIGUSR1);
  const ProcessResult r = cli.Wait();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  const std::string question =
      "pelmar-cli: The camera chain has changed (Network Change). Set the camera addresses again?";
  // Asserted, since the iterators below are compared with the position of this line and need it to
  // exist.
  ASSERT_EQ(std::count(lines.begin(), lines.end(), question), 1) << r.err;
  const auto asked = std::find(lines.begin(), lines.end(), question);
  // Looks for an incoming record whose bytes end in 38 FF and whose words say that it was noticed
  // between exchanges, not as part of a reply. Matching parts of the line leaves the time and port
  // fields free to vary.
  const auto noticed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("\tin\t") != std::string::npos &&
           line.find(
               " 38 FF\tnetwork-change\t\t\tNetwork change: set the addresses again (it "
               "came between exchanges: noticed, then purged)") != std::string::npos;
  });
  ASSERT_NE(noticed, lines.end()) << r.err;
  EXPECT_LT(noticed, asked) << "the trace of the action comes first";
  // The command went out and was answered before the question; nothing after it.
  EXPECT_NE(std::find_if(noticed, asked,
                         [](const std::string& line) {
                           // The search runs just from the notice up to the question, so a hit
                           // proves the order: change noticed, button command sent, question
                           // printed.
                           return line.find("\t81 01 04 00 02 FF\tsent\t") != std::string::npos;
                         }),
            asked);
  // The question is the last line on standard error: no trace record and no box follow it.
  EXPECT_EQ(asked + 1, lines.end()) << r.err;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            // One Address Set in the whole trace is the one the script asked for.
                            // A second would mean that the question had been answered Yes.
                            return line.find("\t88 30 01 FF\tsent\t") != std::string::npos;
                          }),
            1);
}

// Status 2 sets an unreadable command line apart from an action that failed, which gives 1.
// Several cases sit just past a limit: button 11 of 10, slider row 21 of 20. The others lack an
// argument or give one that is no number or no known word. The usage text is searched for and not
// compared whole, so a message may stand beside it.
TEST(PelmarCli, RefusesACommandLineItCannotRead) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"jump"},
                                             {"press", "11"},
                                             {"slide", "21", "3"},
                                             {"address", "8"},
                                             {"reply", "maybe"},
                                             {"open"},
                                             {"slide", "1", "abc"},
                                             {"check"},
                                             {"find"},
                                             {"report"},
                                             {"wait", "abc"},
                                             {"wait", "0"},
                                             {"wait-port", "3601"},
                                             {"wait-port", "2s"}}) {
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: pelmar-cli"), std::string::npos);
  }
}

TEST(PelmarCli, CheckReportsRefusedLinesWithTheirNumbers) {
  TempFile bad(
      "// comment\nGain,1,3,3,01,04,4C,00,00,1,8,1,10\nX,1,3,0,01,04,00,00,00,3,1,0,02\n"
      "words\n");
  const ProcessResult r = Cli({"check", bad.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "line 3: Error: VISCA csv-file: Illegal [width]-column ",
                              "line 4: Error: VISCA csv-file: line 4, column [enable] missing",
                              "row\t1\tGain\t16\t0\t7\t0"}));
  // In a folder of this test's own, where nobody can have made the file.
  const std::string none = bad.dir() + "/none.csv";
  // Here the folder exists and just the file is missing, which gives error 2; the load test above,
  // with a missing folder, gets 3.
  const ProcessResult missing = Cli({"check", none});
  EXPECT_EQ(missing.status, 1);
  // A box like every other box: on standard error, the report on standard output.
  EXPECT_EQ(missing.err, "pelmar-cli: Can't open file " + none + ", error = 2\n");
  EXPECT_EQ(missing.out, "");
}

// What the panel drops without a word, check points out with its line.
TEST(PelmarCli, CheckWarnsOfDefinitionsThePanelDropsSilently) {
  const std::string slider = "S,1,3,0,01,04,47,00,00,1,8,1,10\n";
  const std::string button = "B,1,3,0,01,04,00,00,00,1,1,0,02\n";
  // Repeats a line n times to reach a limit, for instance 21 sliders for 20 rows.
  auto times = [](int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
  };
  const std::string sliderFull =
      "line 21: warning: slider definition beyond the 20 slider rows: the panel drops it";
  const std::string buttonFull =
      "line 12: warning: button definition beyond the 10 buttons: the panel drops it";
  const std::string unread =
      ": warning: beyond the 128th definition line: the panel does not read it";
  const std::string loneCr =
      "line 1: warning: carriage return that ends no line: the panel reads what follows it as "
      "part of this line";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"a 21st slider", times(21, slider), {sliderFull}},
      {"an 11th button behind a comment", "// buttons\n" + times(11, button), {buttonFull}},
      {"lines past the 128th; blank ones and comments do not count",
       "// head\n" + times(127, "\n") + button + button + "\n// tail\n" + slider,
       {"line 130" + unread, "line 133" + unread}},
      {"carriage returns alone end no line",
       "// head\rS,1,3,0,01,04,47,00,00,1,8,1,10\rB,1,3,0,01,04,00,00,00,1,1,0,02\r",
       {loneCr}},
      // The loader reads a column by its leading digits; check names the rest.
      {"a typo in a hexadecimal and in a decimal column",
       "S,1,3,0,01,04,4G,00,00,1,8x,1,10\nL,1x,3,3,01,04,35,00,00,1,2,0,0,1O,,,,,,,,,,,,,A,B\n",
       {"line 1: warning: column [cmd3] \"4G\" is not wholly a hexadecimal number: the panel "
        "reads it as 0x4",
        "line 1: warning: column [#values] \"8x\" is not wholly a decimal number: the panel "
        "reads it as 8",
        "line 2: warning: column [enable] \"1x\" is not wholly a decimal number: the panel "
        "reads it as 1",
        "line 2: warning: column [value2] \"1O\" is not wholly a hexadecimal number: the panel "
        "reads it as 0x1"}},
      {"semicolons and tabs instead of commas",
       "S;1;3;0;01;04;47;00;00;1;8;1;10\nB\t1\t3\t0\t01\t04\t00\t00\t00\t1\t1\t0\t02\n",
       {"line 1: Error: VISCA csv-file: line 1, column [enable] missing",
        "line 1: warning: no comma, but semicolons: the panel separates columns by commas only "
        "(save the file as comma-separated values)",
        "line 2: Error: VISCA csv-file: line 2, column [enable] missing",
        "line 2: warning: no comma, but tabs: the panel separates columns by commas only (save "
        "the file as comma-separated values)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(c.text);
    const ProcessResult r = Cli({"check", file.path()});
    // Warnings alone are enough for status 1, even when no line was refused.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> warnings;
    for (const std::string& line : Lines(r.out)) {
      // Keeps errors as well as warnings, since both begin with the line number, and leaves out
      // the row and button lines of the definitions that were accepted.
      if (line.starts_with("line ")) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Names and labels are taken byte for byte; printed, they keep their columns.
TEST(PelmarCli, ShowAndCheckEscapeControlCharacters) {
  // In a C++ literal a \x escape takes in all hexadecimal digits that follow it. The comma right
  // after 1b, 7f and 01 ends them; a letter from a to f in its place would change the byte.
  TempFile file(
      "Ta\tb\\c\x1b,1,3,0,01,04,35,00,00,1,2,0,0,1,,,,,,,,,,,,,L\x7f,M\tN\n"
      "P\x01,1,3,0,01,04,00,00,00,1,1,0,02\n");
  // A tab is printed as \t, a backslash as two, and other control characters as \x with two
  // capital digits. Without this a tab inside a name would look like the start of another column.
  const std::string row = "row\t1\tTa\\tb\\\\c\\x1B\tL\\x7F\t0\t1\t0";
  const std::string button = "button\t1\tP\\x01";
  const ProcessResult shown = Cli({"load", file.path(), "show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  const std::vector<std::string> lines = Lines(shown.out);
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[0], row);
  EXPECT_EQ(lines[20], button);
  const ProcessResult checked = Cli({"check", file.path()});
  EXPECT_EQ(checked.status, 0) << checked.out;
  // The same two lines are the whole output here, because check lists just the slots that have a
  // definition, while show prints the empty ones too.
  EXPECT_EQ(Lines(checked.out), (std::vector<std::string>{row, button}));
}

// The file's name as the system spells it: a backslash (Windows' separator)
// once, a control character escaped.
TEST(PelmarCli, ShowPrintsTheFilesPathAsTheSystemSpellsIt) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // On this system a backslash is an ordinary character, so the first name is one file in the
  // temporary folder and no path with a drive. It must come out single, unlike a backslash in a
  // control's name, which is doubled.
  const Case cases[] = {
      {"a backslash", "C:\\Pelmar\\ptz.csv", "C:\\Pelmar\\ptz.csv"},
      {"a tab", "a\tb.csv", "a\\tb.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file("Power On,1,3,0,01,04,00,00,00,1,1,0,02\n", c.name);
    const ProcessResult r = Cli({"load", file.path(), "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 33u);
    // Cuts the name off by its length, so that the folder is compared as it is and the case states
    // just how the name is shown.
    const std::string folder = file.path().substr(0, file.path().size() - c.name.size());
    EXPECT_EQ(lines[32], "file\t" + folder + c.shown);
  }
}

TEST(PelmarCli, TheExampleCommandFileLoadsCleanly) {
  const ProcessResult r = Cli({"check", PELMAR_SOURCE_DIR "/examples/ptz-camera.csv"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  // With check listing defined slots alone, 30 lines mean that the example fills the 20 slider
  // rows and the 10 buttons. The last button is therefore at index 29.
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[1], "row\t2\tZoom\t0\t0\t16384\t0");
  EXPECT_EQ(lines[29], "button\t10\tStore Preset 2");
}

TEST(PelmarCli, UsageSpeaksOfThisSystemsPorts) {
  const std::string usage = kCliUsage;
  EXPECT_NE(
      usage.find("  open PORT [SPEED]   type PORT (a number, a /dev path, or udp:HOST[:PORT],\n"
                 "                      udp-raw:HOST[:PORT], tcp:HOST[:PORT] for a network "
                 "camera)\n"),
      std::string::npos);
  EXPECT_NE(
      usage.find("  ports               list the ports present: number, device, description,\n"
                 "                      /dev/serial/by-id name (tab-separated)\n"),
      std::string::npos);
  // Fails on these three capitals anywhere in the usage text, also inside a longer word, so new
  // usage lines have to avoid them.
  EXPECT_EQ(usage.find("COM"), std::string::npos);
}

TEST(PelmarCli, VersionPrintsPelmarsVersion) {
  const ProcessResult r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Pelmar, Version 1.4\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(std::string(kCliUsage).find("\n  --version           print Pelmar's version\n"),
            std::string::npos);
}

TEST(PelmarCli, HelpPrintsTheUsage) {
  // Help that was asked for goes to standard output with status 0. The same usage after an
  // unreadable command line goes to standard error with status 2.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"help"}, {"--help"}, {"-h"}, {"--trace", "help"}}) {
    SCOPED_TRACE(args.back());
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kCliUsage);
    EXPECT_EQ(r.err, "");
  }
}

// The report holds each section: the port in use, the line, the loaded file
// with what check says of it, and the traffic in words.
TEST(PelmarCli, ReportWritesThePanelAsTheScriptLeftIt) {
  sim::VirtualCamera camera;
  TempFile file(kCommands);
  TempFile report("", "report.txt");
  const ProcessResult r = Cli({"open", camera.devicePath(), "reply", "on", "load", file.path(),
                               "press", "1", "report", report.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  const std::string text = pelmar::testing::ReadWhole(report.path());
  // The list mixes joined strings with plain literals, which are wrapped in std::string because a
  // braced list in a for loop needs one common type. The parts are searched one by one, so their
  // order in the report is not checked, but a part with a heading and its first lines fixes what
  // stands directly under that heading.
  for (const std::string& part :
       {std::string("Pelmar\n------\nVersion: Pelmar, Version 1.4\n"),
        "\nPort\n----\nPort box: " + camera.devicePath() + "\nOpen: yes\n",
        std::string("\nLine settings\n-------------\nSpeed: 9600 baud, 8 data bits"),
        std::string("Reply support: on\n"),
        std::string("\nFind Camera\n-----------\nNo search in this session.\n"),
        "\nCommand file\n------------\nFile: " + file.path() +
            "\nCheck: nothing refused, dropped or passed over.\nrow\t1\tGain\t",
        std::string("button\t1\tPower On\n"), std::string("\nTraffic\n-------\n"),
        std::string("\t81 01 04 00 02 FF\t"), std::string("button 1 \"Power On\" command")}) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in\n" << text;
  }
}

// With a port, the report first finds the camera there, and the box keeps
// the text it had.
TEST(PelmarCli, ReportWithAPortPutsFindCamerasResultIn) {
  sim::VirtualCamera camera;
  // Two bytes each for vendor, model and ROM, then one for the sockets: 00 01, 05 19, 01 23 and 02
  // become 0x0001, 0x0519, 0x0123 and 2 in the report.
  camera.SetVersion({0x00, 0x01, 0x05, 0x19, 0x01, 0x23, 0x02});
  TempFile report("", "report.txt");
  const ProcessResult r = Cli({"report", report.path(), camera.devicePath(), "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string text = pelmar::testing::ReadWhole(report.path());
  for (const std::string& part :
       {"Port box: " + camera.devicePath() + "\nOpen: no\n",
        "\nFind Camera\n-----------\nSearched: " + camera.devicePath() +
            "\n1 camera answered at 9600 baud on " + camera.devicePath() +
            ":\nCamera 1: vendor 0x0001, model 0x0519, ROM 0x0123, 2 sockets\n",
        std::string("\t88 01 00 01 FF\t")}) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in\n" << text;
  }
  // The full list from "show" proves that the script goes on after the report.
  EXPECT_EQ(Lines(r.out).size(), 33u);
}

// A report that cannot be saved leaves what was there as it was, and the box
// gives the system's reason.
TEST(PelmarCli, AReportThatCannotBeSavedKeepsTheOldFile) {
  TempFile old("old report\n", "report.txt");
  // Uses the old report as if it were a folder, which the system refuses with a reason of its own,
  // different from that of a missing folder.
  const std::string underAFile = old.path() + "/report.txt";
  const std::string noFolder = old.dir() + "/no-such-folder/report.txt";
  struct Case {
    const char* what;
    std::string path;
    // Marks the case whose failure comes from the size of the report and not from its path; it
    // writes over the old file itself.
    bool smallFileLimit;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder that does not exist", noFolder, false, "No such file or directory"},
      {"a path under a file", underAFile, false, "Not a directory"},
      {"past the file size limit", old.path(), true, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult r;
    if (c.smallFileLimit) {
      // Room for the program's own output, not for a report.
      const pelmar::testing::ScopedFileSizeLimit limit(256);
      ASSERT_TRUE(limit.set());
      r = Cli({"report", c.path});
    } else {
      r = Cli({"report", c.path});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelmar-cli: Cannot save " + c.path + ":\n  " + c.reason + "\n");
    EXPECT_EQ(pelmar::testing::ReadWhole(old.path()), "old report\n");
    std::vector<std::string> names;
    // Listing the folder shows that a failed save leaves no partly written file beside the old
    // report. The three cases share this folder, so a leftover from one would also fail the next.
    for (const auto& entry : std::filesystem::directory_iterator(old.dir())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"report.txt"});
  }
}

// A report goes where a link leads, however many links lead there: the links
// stay links, and nothing is left beside the file written. What is no
// regular file (a named pipe, as /dev/null is a device; a folder) is refused
// with the system's words and left as it was.
TEST(PelmarCli, AReportGoesWhereLinksLeadAndReplacesNothingButAFile) {
  namespace fs = std::filesystem;
  // Just the folder of this file is used. The cases work in a subfolder of it, which can be wiped
  // and made again without touching the temporary file.
  const TempFile place("old report\n", "target.txt");
  const std::string dir = place.dir() + "/case";
  struct Case {
    const char* what;
    // Builds the files and links of the case. It runs in the loop below, once the case folder is
    // fresh, and not when the table is set up.
    std::function<void()> make;
    std::string given;
    std::string written;  // empty when the report is refused
    std::string reason;
  };
  // A failed assertion leaves just this lambda, not the test: the case goes on and fails again at
  // its later checks.
  const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto file = [](const std::string& path) { std::ofstream(path) << "old report\n"; };
  // A relative link is resolved from the folder the link is in. So "target.txt" in sub/last means
  // sub/target.txt, and "middle" means the link beside report.txt. The refused cases expect the
  // system's own words, with the kind of thing found and, for a link, where it leads.
  const Case cases[] = {
      {"a link to a file",
       [&] {
         file(dir + "/target.txt");
         fs::create_symlink(dir + "/target.txt", dir + "/report.txt");
       },
       dir + "/report.txt", dir + "/target.txt", ""},
      {"a chain of links, the last relative to its own folder",
       [&] {
         fs::create_directory(dir + "/sub");
         file(dir + "/sub/target.txt");
         fs::create_symlink("target.txt", dir + "/sub/last");
         fs::create_symlink(dir + "/sub/last", dir + "/middle");
         fs::create_symlink("middle", dir + "/report.txt");
       },
       dir + "/report.txt", dir + "/sub/target.txt", ""},
      {"a link to a file not there yet, in a folder that is",
       [&] { fs::create_symlink("new.txt", dir + "/report.txt"); }, dir + "/report.txt",
       dir + "/new.txt", ""},
      {"a link to a file in a folder that is not there",
       [&] { fs::create_symlink("missing/new.txt", dir + "/report.txt"); }, dir + "/report.txt", "",
       "No such file or directory"},
      {"a link that leads back to itself",
       [&] {
         fs::create_symlink("b", dir + "/a");
         fs::create_symlink("a", dir + "/b");
       },
       dir + "/a", "", "Too many levels of symbolic links"},
      {"a named pipe", [&] { fifo(dir + "/pipe"); }, dir + "/pipe", "",
       dir + "/pipe is a named pipe, not a regular file (Operation not supported)"},
      {"a link to a named pipe",
       [&] {
         fifo(dir + "/pipe");
         fs::create_symlink("pipe", dir + "/report.txt");
       },
       dir + "/report.txt", "",
       dir + "/report.txt is a link to " + dir +
           "/pipe, a named pipe, not a regular file (Operation not supported)"},
      {"a folder", [&] { fs::create_directory(dir + "/folder"); }, dir + "/folder", "",
       dir + "/folder is a folder, not a regular file (Is a directory)"},
  };
  // What each name in the case's folder is, links by their targets.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
      // Asks about the name itself and does not follow a link. Otherwise a link replaced by a
      // regular file would look the same as before, and a link to a pipe would be listed as a
      // pipe.
      const fs::file_status status = entry.symlink_status();
      std::string name = entry.path().lexically_relative(dir).string();
      if (fs::is_symlink(status)) name += " -> " + fs::read_symlink(entry.path()).string();
      if (fs::is_fifo(status)) name += " (pipe)";
      if (fs::is_directory(status)) name += "/";
      names.push_back(name);
    }
    // The order in which a folder is walked is not fixed, so two listings can be compared only
    // once sorted.
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, as several of them use the same names, report.txt
    // above all.
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.make();
    // Taken after the case is built and before the program runs: this is the state that must still
    // hold afterwards.
    std::vector<std::string> before = listing();
    const ProcessResult r = Cli({"report", c.given});
    if (c.written.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "pelmar-cli: Cannot save " + c.given + ":\n  " + c.reason + "\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // With position 0, rfind looks at the start of the text alone, so this checks how the file
      // begins.
      EXPECT_EQ(pelmar::testing::ReadWhole(c.written).rfind("Pelmar\n------\n", 0), 0u);
      const std::string made = fs::path(c.written).lexically_relative(dir).string();
      // Just a target that was not there before is added to the expected names, such as new.txt
      // behind its link. For a target that existed the list stays the same, so an extra file or a
      // link turned into a file fails the comparison.
      if (std::find(before.begin(), before.end(), made) == before.end()) before.push_back(made);
      std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(listing(), before);
  }
}

// The thumb stops at the trackbar's ends, whatever number the script gives.
TEST(PelmarCli, SlideKeepsThePositionWithinTheTrackbarsRange) {
  sim::VirtualCamera camera;
  TempFile file(kCommands);
  // Of positions 0 to 7, 99 becomes 7 and is sent as 0x17, and -5 becomes 0 and is sent as 0x10.
  // The script does not ask for "reply on", and the two commands go out all the same.
  const ProcessResult r = Cli({"open", camera.devicePath(), "load", file.path(), "slide", "1", "99",
                               "slide", "1", "-5", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(camera.Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x4C, 0x17, 0xFF},
                                                   {0x81, 0x01, 0x04, 0x4C, 0x10, 0xFF}}));
  ASSERT_FALSE(Lines(r.out).empty());
  EXPECT_EQ(Lines(r.out)[0], "row\t1\tGain\t16\t0\t7\t0");
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F, with different fixtures,
// under one suite name.
class PelmarCliPorts : public pelmar::testing::FakeDeviceTree {};

TEST_F(PelmarCliPorts, OneTabSeparatedLinePerPortPresent) {
  std::ostringstream out;
  // Calls the printer directly with the fixture's made-up tree, so the result does not depend on
  // the machine. The number is not the place in the list: ttyUSB2 is 35 and ttyACM0 is 65, though
  // they come second and third. A port without a by-id name keeps its last tab, so the columns
  // stay four.
  PrintPorts(out, transport::DescribePresentPorts(Roots()));
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{
                                  "1\t" + Dev("ttyS0") + "\tserial8250\t",
                                  "35\t" + Dev("ttyUSB2") + "\tFTDI FT232R USB UART\t" +
                                      Dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"),
                                  "65\t" + Dev("ttyACM0") + "\tCamera Link\t",
                              }));
}

TEST(PelmarCli, PortsListsThisMachinesPortsInFourColumns) {
  const ProcessResult r = Cli({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : Lines(r.out)) {
    SCOPED_TRACE(line);
    // Three tabs make four columns, even if the last is empty. The names depend on the machine,
    // and on one without ports the loop has nothing to check and just the status counts.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
  }
}

termios LineSettings(const std::string& device) {
  // Starts out as zeros, so a failed open or read gives a defined value back. The checks cannot be
  // ASSERTs, which are not allowed in a function that returns a value.
  termios settings{};
  // Opened just for this one reading and closed again, so the device is free for the program under
  // test. O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK
  // keeps the open from waiting for a carrier.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::tcgetattr(fd, &settings), 0);
  ::close(fd);
  return settings;
}

// Interrupted in the middle of a script, pressing or pausing in a wait, the
// scripted panel closes its port, which puts back the line settings it found,
// and ends by the signal.
TEST(PelmarCli, AStopSignalClosesThePortAndEndsByTheSignal) {
  // At about 100 ms for an exchange the script runs for some 4 s, long enough that the signal
  // meets it with presses still to come.
  constexpr int kPresses = 40;  // 4 s of exchanges
  constexpr int kWaitSeconds = 60;
  for (const bool waiting : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (waiting ? " in a wait" : " while pressing"));
      sim::VirtualCamera camera;
      TempFile file(kCommands);
      const termios before = LineSettings(camera.devicePath());
      std::vector<std::string> args{PELMAR_CLI_PATH, "open",     camera.devicePath(),
                                    "115200",        "reply",    "on",
                                    "load",          file.path()};
      if (waiting) {
        args.insert(args.end(), {"press", "1", "wait", std::to_string(kWaitSeconds), "press", "1"});
      } else {
        for (int i = 0; i < kPresses; ++i) args.insert(args.end(), {"press", "1"});
      }
      const auto started = std::chrono::steady_clock::now();
      pelmar::testing::StartedProcess cli(args);
      // One received command proves that the port is open and its settings changed. A signal
      // before that would leave nothing to put back and the comparison below would prove little.
      ASSERT_TRUE(camera.WaitForReceived(1, std::chrono::seconds(30)));
      // In the wait by now: the press's exchange is over.
      if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(cli.pid(), signal);
      const ProcessResult r = cli.Wait();
      // The process must really die of the signal; an ordinary exit with an error status would not
      // pass.
      EXPECT_EQ(r.signal, signal) << r.err;
      if (waiting) {
        EXPECT_EQ(camera.Received().size(), 1u) << "the press after the wait never came";
        // The time is counted from before the start, and half of the 60 s wait is the limit. A
        // wait that ran to its end before the signal took effect could not pass.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(kWaitSeconds / 2))
            << "the signal ended the wait";
      } else {
        EXPECT_LT(camera.Received().size(), static_cast<std::size_t>(kPresses));
      }
      const termios after = LineSettings(camera.devicePath());
      // The members are compared one by one so that a failure names the setting that was not put
      // back. Of the control characters just VMIN and VTIME, which govern how a read waits, are
      // looked at here.
      EXPECT_EQ(after.c_iflag, before.c_iflag);
      EXPECT_EQ(after.c_oflag, before.c_oflag);
      EXPECT_EQ(after.c_cflag, before.c_cflag);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
      EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
      EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    }
  }
}

// The line settings as `stty -g` prints them: every flag word and control
// character, and the speeds, which a Linux termios keeps in c_cflag too.
std::string SttyG(const termios& settings) {
  std::ostringstream text;
  text << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag << ':'
       << settings.c_lflag;
  // The cast is needed because cc_t is a character type: without it the stream would write raw
  // characters instead of numbers.
  for (const cc_t c : settings.c_cc) text << ':' << static_cast<unsigned>(c);
  text << std::dec << " speed " << ::cfgetispeed(&settings) << '/' << ::cfgetospeed(&settings);
  return text.str();
}

// A trace piped into a reader that leaves early (`pelmar-cli --trace ... 2>&1
// | head -1`): the next trace line meets a closed pipe. The scripted panel
// then ends as a stop signal ends it, its port closed, and by SIGPIPE, as a
// shell expects of a program whose reader has gone.
TEST(PelmarCli, AClosedTraceReaderEndsItBySigpipeWithTheLinePutBack) {
  sim::VirtualCamera camera;
  TempFile file(kCommands);
  const std::string device = camera.devicePath();
  const std::string before = SttyG(LineSettings(device));
  std::vector<std::string> args{PELMAR_CLI_PATH, "--trace", "open", device,     "115200",
                                "reply",         "on",      "load", file.path()};
  constexpr int kPresses = 40;  // 4 s of exchanges
  for (int i = 0; i < kPresses; ++i) args.insert(args.end(), {"press", "1"});
  int pipeFds[2];
  // The close-on-exec flag keeps the program from inheriting the reading end. If it held that end
  // itself, the pipe would still have a reader after the test closes its own, and no SIGPIPE would
  // come. The test also closes its writing end right after the start, so that a read here ends
  // when the program does.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  pelmar::testing::StartedProcess cli(args, pipeFds[1]);
  ::close(pipeFds[1]);
  // The reader takes the first line, as head -1 does, and goes.
  std::string firstLine;
  char c = 0;
  // Reads one byte at a time to stop exactly at the first newline. It also stops if the program
  // ends early, and the check on the first line then reports it.
  while (firstLine.find('\n') == std::string::npos && ::read(pipeFds[0], &c, 1) == 1) {
    firstLine += c;
  }
  ::close(pipeFds[0]);
  EXPECT_NE(firstLine.find("\tout\t"), std::string::npos) << firstLine;
  const ProcessResult r = cli.Wait();
  EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status;
  // Fewer commands than the script holds shows that the program stopped at the closed pipe and did
  // not carry on without its trace.
  EXPECT_LT(camera.Received().size(), static_cast<std::size_t>(kPresses));
  EXPECT_EQ(SttyG(LineSettings(device)), before);
  // Out of exclusive mode: an ordinary user opens the line again.
  EXPECT_EQ(pelmar::testing::RunAsOrdinaryUser(
                device,
                [&] {
                  // A privileged process may open a terminal in exclusive mode anyway, so this has
                  // to be tried as an ordinary user to prove anything.
                  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                  if (fd < 0) return 1;
                  ::close(fd);
                  return 0;
                }),
            0);
}

// Interrupted during a "Connect" sweep, the scripted panel ends between two
// exchanges, not after the sweep, and prints no box once the signal came: the
// one of the exchange under way neither.
TEST(PelmarCli, AStopSignalEndsASweepBetweenTwoExchanges) {
  constexpr const char* kSixInquiries = pelmar::testing::kSixSlidersCommandFile;
  // The signal falls in the third of six inquiries: two finished exchanges lie before it and three
  // more would follow if the sweep went on.
  constexpr std::size_t kStopAt = 3;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // Both are shared with the thread that calls the observer, hence atomic. They are declared
    // before the camera, so they are destroyed after it and the observer cannot outlive them.
    std::atomic<pid_t> cliPid{0};
    std::atomic<std::size_t> taken{0};
    sim::VirtualCamera camera(1, {sim::ReplyStyle::Silent});
    TempFile file(kSixInquiries);
    // Sent as the camera takes in the third inquiry: the exchange is under way.
    camera.SetTrafficObserver([&](bool toCamera, std::span<const std::uint8_t>) {
      // The count goes up just for traffic towards the camera, since the first test cuts the
      // second short. The signal is therefore sent once, at the third message, and not again for
      // later ones.
      if (!toCamera || ++taken != kStopAt) return;
      // The test's thread may not have noted the number yet on a loaded
      // machine; it is waited for. Never pid 0, which would be the test's
      // own process group.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (cliPid.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // If the number was not known in time, no signal is sent, and the check on how the program
      // ended then fails.
      if (cliPid.load() > 0) ::kill(cliPid.load(), signal);
    });
    pelmar::testing::StartedProcess cli({PELMAR_CLI_PATH, "open", camera.devicePath(), "115200",
                                         "reply", "on", "load", file.path(), "connect"});
    cliPid = cli.pid();
    const ProcessResult r = cli.Wait();
    EXPECT_EQ(r.signal, signal) << r.err;
    // Exactly three: the exchange under way had already sent its inquiry, and a fourth may not
    // start.
    EXPECT_EQ(camera.Received().size(), kStopAt);
    const std::vector<std::string> boxes = Lines(r.err);
    // The silent camera makes each finished exchange end in one box. Two were over before the
    // signal, so there are 3 - 1 = 2 boxes; the third exchange adds none.
    EXPECT_EQ(boxes, std::vector<std::string>(kStopAt - 1, "Error: No VISCA response message"));
  }
}

// Empty fields are kept, also at the end: "a", two tabs and "b" give three fields, and a line
// ending in a tab gives an empty last one. This matters for trace lines, whose unused columns are
// empty but still count. The result has at least one field, even for an empty line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST(PelmarCli, TraceWritesEveryRecordAsOneLine) {
  // The columns of a trace line from the third on, in their order, except for the time taken. That
  // one varies from run to run and is checked apart.
  struct Expected {
    const char* direction;
    const char* exchange;
    const char* hex;
    const char* outcome;
    const char* fault;
    const char* words;
  };
  struct Case {
    const char* what;
    sim::ReplyStyle style;
    std::vector<Expected> lines;
    int status;
  };
  // The exchange number ties a reply to what it answers. Gain is set to 0x14 below, while WB is
  // left unset and comes back as 0x00. A silent camera still gives an incoming record, with no
  // bytes, the outcome "none" and a mark in the fault column.
  const Case cases[] = {
      {"a command and a sweep",
       sim::ReplyStyle::Normal,
       {{"out", "1", "81 01 04 00 02 FF", "sent", "",
         "button 1 \"Power On\" command, value 0x0002"},
        {"in", "1", "90 41 FF 90 51 FF", "passed", "", "ACK socket 1; Completion socket 1"},
        {"out", "2", "81 09 04 4C FF", "sent", "", "row 1 \"Gain\" inquiry"},
        {"in", "2", "90 50 14 FF", "value", "", "Inquiry reply, value 0x0014"},
        {"out", "3", "81 09 04 35 FF", "sent", "", "row 2 \"WB\" inquiry"},
        {"in", "3", "90 50 00 FF", "value", "", "Inquiry reply, value 0x0000"}},
       0},
      {"a silent camera",
       sim::ReplyStyle::Silent,
       {{"out", "1", "81 01 04 00 02 FF", "sent", "",
         "button 1 \"Power On\" command, value 0x0002"},
        {"in", "1", "", "none", "!", "nothing within 100 ms"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualCamera camera(1, {c.style});
    camera.SetInquiryValue({0x04, 0x4C}, {0x14});
    TempFile file(kCommands);
    std::vector<std::string> args{
        "--trace", "open", camera.devicePath(), "reply", "on", "load", file.path(), "press", "1"};
    // The silent case leaves out the sweep, so its trace is the single exchange listed above.
    if (c.style == sim::ReplyStyle::Normal) args.push_back("connect");
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> trace;
    for (const std::string& line : Lines(r.err)) {
      // Boxes go to standard error as well. A tab tells the records from them, as the boxes of
      // these runs contain none.
      if (line.find('\t') != std::string::npos) trace.push_back(line);
    }
    ASSERT_EQ(trace.size(), c.lines.size()) << r.err;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      SCOPED_TRACE(trace[i]);
      const std::vector<std::string> f = Fields(trace[i]);
      ASSERT_EQ(f.size(), 9u);
      const Expected& e = c.lines[i];
      EXPECT_GE(std::stod(f[0]), 0.0);
      EXPECT_EQ(f[1], camera.devicePath());
      EXPECT_EQ(f[2], e.direction);
      EXPECT_EQ(f[3], e.exchange);
      EXPECT_EQ(f[4], e.hex);
      EXPECT_EQ(f[5], e.outcome);
      EXPECT_EQ(f[6], e.fault);
      if (f[2] == "in") {
        // The eighth column holds the milliseconds until the reply was read. Without
        // --fast-replies the program waits its full 100 ms even if the answer came sooner, so a
        // smaller number would mean that the wait was cut short. Outgoing records leave the column
        // empty.
        EXPECT_GE(std::stod(f[7]), 100.0) << "the reply is read after the fixed wait";
      } else {
        EXPECT_EQ(f[7], "");
      }
      EXPECT_EQ(f[8], e.words);
    }
  }
}

// With --fast-replies (before or after --trace) each reply's words end with
// what ended its exchange; the same run without it says nothing of an end.
TEST(PelmarCli, FastRepliesEndEachExchangeOnceAnswered) {
  sim::VirtualCamera camera(1);
  camera.SetInquiryValue({0x04, 0x4C}, {0x14});
  TempFile file(kCommands);
  const std::vector<std::string> actions{
      "open", camera.devicePath(), "reply", "on", "load", file.path(), "press", "1", "connect"};
  const struct {
    std::vector<std::string> options;
    // One entry for each reply, in the order of the script: the button's command, then the sweep's
    // inquiries for Gain and WB.
    std::vector<std::string> replyEnds;  // the last words of each reply line
  } cases[] = {
      {{"--trace", "--fast-replies"}, {"ended: completion", "ended: value", "ended: value"}},
      {{"--fast-replies", "--trace"}, {"ended: completion", "ended: value", "ended: value"}},
      {{"--trace"}, {"Completion socket 1", "value 0x0014", "value 0x0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), actions.begin(), actions.end());
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> replies;
    for (const std::string& line : Lines(r.err)) {
      const std::vector<std::string> f = Fields(line);
      // The size is checked first, so a line with fewer columns is passed over and not read past
      // its end.
      if (f.size() == 9 && f[2] == "in") replies.push_back(f);
    }
    ASSERT_EQ(replies.size(), c.replyEnds.size()) << r.err;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::string& words = replies[i][8];
      // Cuts out as many characters from the end as the expected words have: 40 characters and an
      // expected 12 give the part from 28 on. The smaller length is taken because a shorter text
      // would otherwise make the unsigned difference wrap around. Comparing the cut text, not a
      // yes or no, shows the real words on failure.
      EXPECT_EQ(words.substr(words.size() - std::min(words.size(), c.replyEnds[i].size())),
                c.replyEnds[i]);
    }
  }
}

// A sweep against a camera that sprays strangers' datagrams makes more records
// than the log holds in one action: the trace says how many it lost, where.
TEST(PelmarCli, TraceSaysWhereRecordsWereLost) {
  // The numbers have to overflow the log: 120 strays on each of 20 inquiries are 2400 records,
  // above the 2048 it keeps. With 17 rows the strays would come to just 2040, so fewer rows or
  // strays can leave nothing dropped.
  sim::VirtualCamera camera(1, {.stray = sim::Stray::OtherSender, .strays = 120},
                            sim::Transport::UdpRaw);
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += "Gain,1,3,3,01,04,4C,00,00,1,8,1,10\n";
  TempFile file(rows);
  const ProcessResult r =
      Cli({"--trace", "open", camera.portText(), "reply", "on", "load", file.path(), "connect"});
  std::vector<std::string> lost;
  std::size_t records = 0;
  // The notice of lost records starts with "# " and is collected apart. Just lines with a tab
  // count as records, which keeps the total below exact.
  for (const std::string& line : Lines(r.err)) {
    if (line.starts_with("# ")) lost.push_back(line);
    if (line.find('\t') != std::string::npos) ++records;
  }
  ASSERT_EQ(lost.size(), 1u) << r.err.substr(0, 2000);
  EXPECT_TRUE(lost[0].ends_with(" records dropped here: the log keeps the latest 2048")) << lost[0];
  // Open's one record (the camera's address it settled on), then the 2048
  // the log kept of the sweep.
  EXPECT_EQ(records, 1u + 2048u);
  const std::vector<std::string> all = Lines(r.err);
  // Searches from the end for the last outgoing record. Finding row 20 there shows that the sweep
  // ran to its last row and that the log gave up older records to keep the latest.
  const auto last = std::find_if(all.rbegin(), all.rend(), [](const std::string& l) {
    return l.find("\tout\t") != std::string::npos;
  });
  ASSERT_NE(last, all.rend());
  EXPECT_NE(last->find("row 20 \"Gain\" inquiry"), std::string::npos) << *last;
}

}  // namespace
}  // namespace pelmar::tools
