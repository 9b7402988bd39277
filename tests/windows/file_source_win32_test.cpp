// Command files opened with CreateFileA: the cause codes of the open failure
// message, and a load from a real file.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "model/command_file_loader.h"
#include "model/command_table.h"
#include "model/win32/file_source_win32.h"
#include "support/open_failure.h"
#include "support/recorded_message.h"
#include "support/temp_file.h"

namespace pelmar::model {
namespace {

using pelmar::testing::MessageRecorder;
using pelmar::testing::TempFile;

// Checks the mapping alone, without touching a file. Five different Windows errors share cause 3,
// and the numbers mostly differ from Windows' own: a sharing violation is 32 there and 11 here.
TEST(FileSourceWin32, MapsOpenFailuresOntoCauseCodes) {
  const std::pair<DWORD, std::uint32_t> cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_NAME, 3},         {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_INVALID_DRIVE, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},  {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 11},   {ERROR_LOCK_VIOLATION, 12},
      {ERROR_GEN_FAILURE, 1},
  };
  for (auto [error, code] : cases) EXPECT_EQ(OpenFailureCode(error), code) << error;
}

// Runs real opens, so each cause passes through the error Windows itself reports for the path.
TEST(FileSourceWin32, OpenFailureNamesItsCause) {
  const TempFile file("// nothing\n");
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"missing file in an existing folder", file.dir() + "\\none.csv", 2},
      {"missing folder", file.dir() + "\\none\\x.csv", 3},
      {"a folder", file.dir(), 5},
      {"the null device", "NUL", 5},
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure reported inside the shared helper, which would not
    // show which path was tried.
    SCOPED_TRACE(c.what);
    pelmar::testing::ExpectOpenFailure(c.path, c.code);
  }
  // Held open by another program that shares it with nobody.
  const HANDLE held = ::CreateFileA(file.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle above must still be open here: its share mode of 0 turns the second open into a
  // sharing violation, cause 11 in the table of the first test.
  pelmar::testing::ExpectOpenFailure(file.path(), 11);
  ::CloseHandle(held);
}

TEST(FileSourceWin32, LoadsAFileWithWindowsLineEnds) {
  // The carriage return follows the last field of each line, so one left in place would end up in
  // "0000" or "02".
  const TempFile file(
      "// Pelmar commands\r\n"
      "Zoom,1,3,3,01,04,47,00,00,4,16385,1,0000\r\n"
      "Power On,1,3,0,01,04,00,00,00,1,1,0,02\r\n");
  auto table = std::make_unique<CommandTable>();
  MessageRecorder host;
  LoadCommandFile(*table, file.path().c_str(), host);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  EXPECT_EQ(table->sliderCount, 1);
  EXPECT_EQ(table->buttonCount, 1);
  EXPECT_STREQ(table->slots[0].name.data(), "Zoom");
  // Buttons start at slot 20 whatever the number of sliders, so the second command does not land
  // in slot 1.
  EXPECT_STREQ(table->slots[20].name.data(), "Power On");
}

}  // namespace
}  // namespace pelmar::model
