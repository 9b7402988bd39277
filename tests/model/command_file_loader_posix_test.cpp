// The command file loader on POSIX files: the memory a huge line takes, the
// cause codes of open failures from errno and from paths that cannot be
// opened (FIFOs, devices), and a read error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/command_file_loader.h"
#include "model/posix/file_source_posix.h"
#include "support/open_failure.h"
#include "support/recorded_message.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"

namespace pelmar::model {
namespace {

using pelmar::testing::kExampleCommandFile;
using pelmar::testing::MessageRecorder;
using pelmar::testing::RecordedMessage;
using pelmar::testing::TempFile;
using pelmar::testing::WarningBox;

TEST(CommandFileLoader, ReadsAHugeLineWithoutGrowingMemory) {
  TempFile file("");
  {
    std::FILE* f = std::fopen(file.path().c_str(), "wb");
    const std::string head = "Huge,1,3,0,01,04,00,00,00,1,1,0,02,";
    std::fwrite(head.data(), 1, head.size(), f);
    const std::string block(1 << 16, 'z');
    for (int i = 0; i < 320; ++i) std::fwrite(block.data(), 1, block.size(), f);  // 20 MiB
    const std::string tail = "\nOk,1,3,0,01,04,00,00,00,1,1,0,05\n";
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto table = std::make_unique<CommandTable>();
  MessageRecorder host;
  ASSERT_EQ(LoadCommandFile(*table, file.path().c_str(), host), LoadOutcome::Loaded);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 4 * 1024) << "kilobytes of peak growth";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], WarningBox("VISCA csv-file: line 1 longer than 999 characters"));
  ASSERT_EQ(table->buttonCount, 1);
  EXPECT_EQ(table->slots[20].values[0], 5);
}

TEST(CommandFileLoader, OpenFailureChangesNothing) {
  auto table = std::make_unique<CommandTable>();
  {
    MessageRecorder first;
    TempFile file(kExampleCommandFile);
    ASSERT_EQ(LoadCommandFile(*table, file.path().c_str(), first), LoadOutcome::Loaded);
  }
  table->freshLoad = 0;
  // Under a folder of this test's own, where nobody can have made it.
  const TempFile place("");
  const std::string missing = place.dir() + "/no-such-dir/%s%n.csv";
  MessageRecorder host;
  EXPECT_EQ(LoadCommandFile(*table, missing.c_str(), host), LoadOutcome::OpenFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], (RecordedMessage{"Can't open file " + missing + ", error = 3\n",
                                               std::nullopt, MessageIcon::None}));
  EXPECT_FALSE(host.fileName.has_value());
  EXPECT_EQ(table->sliderCount, 2);
  EXPECT_EQ(table->buttonCount, 1);
  EXPECT_EQ(table->freshLoad, 0);
  EXPECT_EQ(table->storedLineCount, 3);
}

// Failures a test cannot bring about for real (or not as root) by their errno.
TEST(CommandFileLoader, MapsOpenFailuresOntoCauseCodes) {
  const std::pair<int, std::uint32_t> cases[] = {
      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EIO, 1},
  };
  for (auto [error, code] : cases) {
    SCOPED_TRACE(std::strerror(error));
    EXPECT_EQ(OpenFailureCode(error, "/tmp/x.csv"), code);
  }
}

// One load per path that cannot be opened, each with the open message's
// cause code and nothing changed.
TEST(CommandFileLoader, OpenFailureNamesItsCause) {
  TempFile file(kExampleCommandFile);
  TempFile fifo("", "commands.fifo");
  ASSERT_EQ(std::remove(fifo.path().c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0) << std::strerror(errno);
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"missing file in an existing folder", file.dir() + "/none.csv", 2},
      {"missing file in the working directory", "pelmar-no-such-file.csv", 2},
      {"missing folder", file.dir() + "/none/x.csv", 3},
      {"missing folder two deep", file.dir() + "/a/b/x.csv", 3},
      {"missing folder under the working directory", "pelmar-no-such-dir/x.csv", 3},
      {"a file taken for a folder", file.path() + "/x.csv", 3},
      // Nothing that is not a regular file may keep the panel waiting; each
      // is refused like a folder.
      {"a folder", file.dir(), 5},
      {"a FIFO without a writer", fifo.path(), 5},
      {"/dev/null, which reads as empty", "/dev/null", 5},
      {"/dev/zero, which never ends a line", "/dev/zero", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pelmar::testing::ExpectOpenFailure(c.path, c.code);
  }
}

TEST(CommandFileLoader, ReadErrorEndsTheLoadWithTheTableAsItWas) {
  auto table = std::make_unique<CommandTable>();
  table->sliderCount = 4;
  MessageRecorder host;
  // The first page of a process's memory is unmapped, so reading
  // /proc/self/mem from offset 0 opens fine and then fails with EIO.
  EXPECT_EQ(LoadCommandFile(*table, "/proc/self/mem", host), LoadOutcome::ReadFailed);
  EXPECT_EQ(table->sliderCount, 4);
  EXPECT_EQ(table->freshLoad, 0);
  EXPECT_EQ(host.fileName, "/proc/self/mem");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Error reading file /proc/self/mem: Input/output error");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace pelmar::model
