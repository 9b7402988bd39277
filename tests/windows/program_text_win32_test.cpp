// What a command-line program writes to a console: UTF-8 text as the
// characters it spells, however the writes cut it.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "system/win32/console_text.h"

namespace pelmar::system {
namespace {

// The console's side: what WriteConsoleW would have been given.
struct ConsoleRecord {
  std::wstring text;
  int calls = 0;
  bool split = false;  // a call ended inside a surrogate pair
};

ConsoleTextBuffer::Writer RecordInto(ConsoleRecord& record) {
  return [&record](std::wstring_view text) {
    ++record.calls;
    record.text.append(text);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) record.split = true;
  };
}

TEST(ConsoleTextWin32, CharactersCutBetweenWritesArriveWhole) {
  // "Файл не найден." and a character outside the basic plane.
  const std::string text =
      "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBD\xD0\xB5 \xF0\x9F\x98\x80 done\n";
  ConsoleRecord record;
  {
    ConsoleTextBuffer buffer(RecordInto(record));
    std::ostream out(&buffer);
    // Byte by byte, each flushed: every cut a program's writes can make.
    for (char c : text) out.put(c).flush();
  }
  EXPECT_EQ(record.text,
            L"\x0424\x0430\x0439\x043B \x043D\x0435 \xD83D\xDE00"
            L" done\n");
  EXPECT_FALSE(record.split);
  EXPECT_EQ(record.text.find(L'\xFFFD'), std::wstring::npos);
}

// Longer than the buffer, with a character across its end.
TEST(ConsoleTextWin32, TextLongerThanTheBufferComesWhole) {
  std::string text(1023, 'a');
  text += "\xD0\xA4";  // across the 1024-byte buffer's end
  text += std::string(3000, 'b');
  ConsoleRecord record;
  {
    ConsoleTextBuffer buffer(RecordInto(record));
    std::ostream out(&buffer);
    out << text;
  }
  EXPECT_EQ(record.text, std::wstring(1023, L'a') + L"\x0424" + std::wstring(3000, L'b'));
  EXPECT_GE(record.calls, 3);
}

}  // namespace
}  // namespace pelmar::system
