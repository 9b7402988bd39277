// The system's error texts. Wine's texts differ from Windows' ("File not
// found." for code 2), so the tests compare with FormatMessageA itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "model/text_encoding.h"
#include "system/win32/system_error_text_win32.h"
#include "system/win32/wide_text.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

// Gives the tests their yardstick by asking Windows for the text directly, with no use of the code
// under test. Trailing line breaks are stripped here because the expected texts have none, and a
// code the system has no text for comes back as an empty string.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast of &text and the size 0. Inserts are ignored
  // because no arguments are passed to fill a %1.
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string s = n ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Returns 0 when nothing is raised, which matches none of the expected codes, so a missing throw
// fails the comparison. A plain function pointer takes only lambdas without captures.
std::uint32_t CodeRaisedBy(void (*raise)()) {
  try {
    raise();
  } catch (const CSerialException& e) {
    return e.errorCode;
  }
  return 0;
}

TEST(ErrorTextWin32, TakesTheThreadsLastErrorWhenGivenNoCode) {
  EXPECT_EQ(CodeRaisedBy([] {
              ::SetLastError(ERROR_ACCESS_DENIED);
              ThrowSerialException();
            }),
            DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(CodeRaisedBy([] {
              ::SetLastError(ERROR_ACCESS_DENIED);
              // The code passed in has to win over the last error set just before it: 121 is
              // expected, not 5.
              ThrowSerialException(ERROR_SEM_TIMEOUT);
            }),
            DWORD{ERROR_SEM_TIMEOUT});
  EXPECT_EQ(CodeRaisedBy([] { ThrowPortNotOpen(); }), DWORD{ERROR_INVALID_HANDLE});
}

TEST(ErrorTextWin32, GivesTheSystemsTextWithoutItsLineBreak) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER,
                     ERROR_TIMEOUT, ERROR_NOT_READY}) {
    const std::string want = SystemText(code);
    ASSERT_FALSE(want.empty()) << code;
    char buffer[512];
    // Starts at a value other than 0, so the check below proves that DescribeError wrote it.
    unsigned help = 77;
    EXPECT_TRUE(CSerialException(code).DescribeError(buffer, sizeof buffer, &help));
    EXPECT_EQ(buffer, want) << code;
    EXPECT_EQ(help, 0u);
    // SystemText strips breaks only at the end, so this also rules out one in the middle.
    EXPECT_EQ(std::strpbrk(buffer, "\r\n"), nullptr);
  }
}

TEST(ErrorTextWin32, CutsTheTextToTheCapacityAndAlwaysEndsIt) {
  const std::string full = SystemText(ERROR_FILE_NOT_FOUND);
  // A text of five characters or fewer would fit whole, and the test would cut nothing.
  ASSERT_GT(full.size(), 5u);
  char buffer[6];
  // Leaves no zero byte in the buffer, so the one that ends the text must come from DescribeError.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(CSerialException(ERROR_FILE_NOT_FOUND).DescribeError(buffer, sizeof buffer));
  // The capacity counts the ending zero, so six bytes hold five characters: "File not found."
  // becomes "File ".
  EXPECT_EQ(std::string(buffer), full.substr(0, 5));
}

// Words outside the system's code page (1252 here) come through whole, as
// UTF-8: the 8-bit call would have given question marks for them.
TEST(ErrorTextWin32, WordsOfAnyLanguageComeAsUtf8) {
  const std::uint16_t russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
  wchar_t* wide = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_FILE_NOT_FOUND, russian, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  ASSERT_GT(n, 0u) << "the system has no Russian texts";
  std::wstring want(wide, n);
  ::LocalFree(wide);
  while (!want.empty() && (want.back() == L'\n' || want.back() == L'\r')) want.pop_back();
  // Cyrillic starts at U+0400, so a fallback to English text stops the test here.
  ASSERT_GT(want.front(), 0x400) << "not in Cyrillic";

  const std::string text = pelmar::system::SystemErrorTextIn(ERROR_FILE_NOT_FOUND, russian);
  // Compared as wide text, since each Cyrillic letter takes two bytes in UTF-8 and the lengths
  // differ.
  EXPECT_EQ(pelmar::system::WideFromUtf8(text), want);
  EXPECT_EQ(model::ScanUtf8(text).wholeBytes, text.size());
}

TEST(ErrorTextWin32, CodeWithoutATextGivesFalseAndAnEmptyBuffer) {
  char buffer[64] = "left over";
  EXPECT_FALSE(CSerialException(0x2FFFFFFF).DescribeError(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  // This code does have a text, but a capacity of 0 leaves no room even for the ending zero.
  EXPECT_FALSE(CSerialException(ERROR_FILE_NOT_FOUND).DescribeError(buffer, 0));
}

}  // namespace
}  // namespace pelmar::transport
