// Texts cut to a buffer: system texts in any language are UTF-8, and a cut
// must leave them readable.
#include <gtest/gtest.h>

#include <string>

#include "model/text_encoding.h"

namespace pelmar::model {
namespace {

TEST(TextEncoding, CutsBetweenCharactersNeverInsideOne) {
  // "Файл" (two bytes a letter), then "€" (three) and "😀" (four).
  const std::string text = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xE2\x82\xAC\xF0\x9F\x98\x80";
  struct Case {
    std::size_t limit;
    std::size_t length;
  };
  const Case cases[] = {{0, 0},  {1, 0},  {2, 2},   {3, 2},   {8, 8},   {9, 9},
                        {10, 9}, {11, 9}, {12, 12}, {15, 12}, {16, 16}, {100, 16}};
  for (const Case& c : cases) {
    const std::size_t length = Utf8CutLength(text, c.limit);
    EXPECT_EQ(length, c.length) << c.limit;
    EXPECT_EQ(ScanUtf8(text.substr(0, length)).wholeBytes, length) << c.limit;
  }
  EXPECT_EQ(Utf8CutLength("plain", 3), 3u);
}

}  // namespace
}  // namespace pelmar::model
