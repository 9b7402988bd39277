// The system's error texts. Wine's texts differ from Windows' ("File not
// found." for code 2), so the tests compare with FormatMessageA itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

std::string SystemText(DWORD code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string s = n ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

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
    unsigned help = 77;
    EXPECT_TRUE(CSerialException(code).DescribeError(buffer, sizeof buffer, &help));
    EXPECT_EQ(buffer, want) << code;
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(std::strpbrk(buffer, "\r\n"), nullptr);
  }
}

TEST(ErrorTextWin32, CutsTheTextToTheCapacityAndAlwaysEndsIt) {
  const std::string full = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GT(full.size(), 5u);
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(CSerialException(ERROR_FILE_NOT_FOUND).DescribeError(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), full.substr(0, 5));
}

TEST(ErrorTextWin32, CodeWithoutATextGivesFalseAndAnEmptyBuffer) {
  char buffer[64] = "left over";
  EXPECT_FALSE(CSerialException(0x2FFFFFFF).DescribeError(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(CSerialException(ERROR_FILE_NOT_FOUND).DescribeError(buffer, 0));
}

}  // namespace
}  // namespace pelmar::transport
