/*
 * Checks how the text of a command file becomes slots in a command table and which messages a bad
 * line brings. Except for one test of the number reader, the tests write a text to a temporary
 * file, load it into a fresh table through one helper, and compare the table and what a recording
 * host was told. Sliders fill slots 0 to 19 and buttons 20 to 29, so a slot number also shows how
 * a line was classed.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>

#include "model/command_file_loader.h"
#include "model/number_column.h"
#include "model/text_encoding.h"
#include "support/recorded_message.h"
#include "support/sample_command_files.h"
#include "support/temp_file.h"

namespace pelmar::model {
namespace {

using pelmar::testing::MessageRecorder;
using pelmar::testing::TempFile;
using pelmar::testing::WarningBox;

// The outcome starts as a failure, so a load that never ran can't pass for a successful one.
struct Loaded {
  std::unique_ptr<CommandTable> table = std::make_unique<CommandTable>();
  MessageRecorder host;
  LoadOutcome outcome = LoadOutcome::OpenFailed;
};

std::unique_ptr<Loaded> LoadText(const std::string& content) {
  auto loaded = std::make_unique<Loaded>();
  TempFile file(content);
  loaded->outcome = LoadCommandFile(*loaded->table, file.path().c_str(), loaded->host);
  return loaded;
}

// Reads up to the first zero byte; a name with a zero inside it has to be compared by memcmp, as
// further down.
std::string Name(const CommandSlot& slot) {
  return slot.name.data();
}

TEST(CommandFileLoader, LoadsTheExampleFileIntoItsSlots) {
  auto loaded = LoadText(pelmar::testing::kExampleCommandFile);
  const CommandTable& t = *loaded->table;
  ASSERT_EQ(loaded->outcome, LoadOutcome::Loaded);
  EXPECT_TRUE(loaded->host.messages.empty());
  EXPECT_EQ(t.sliderCount, 2);
  EXPECT_EQ(t.buttonCount, 1);
  EXPECT_EQ(t.freshLoad, 1);
  EXPECT_EQ(t.storedLineCount, 3);

  const CommandSlot& zoom = t.slots[0];
  EXPECT_EQ(Name(zoom), "Zoom");
  EXPECT_EQ(zoom.numCmdBytes, 3);
  EXPECT_EQ(zoom.numInqBytes, 3);
  EXPECT_EQ(zoom.cmdBytes, (std::array<std::uint8_t, 5>{0x01, 0x04, 0x47, 0, 0}));
  EXPECT_EQ(zoom.width, 4);
  // A range, not a list: its values are worked out from the index, as the slot stores just
  // fourteen. The 16385 values have indexes 0 to 16384, and the last one is 0x4000, which is
  // 16384.
  EXPECT_EQ(zoom.numValues, 16385);
  EXPECT_EQ(zoom.type, 1);
  EXPECT_EQ(zoom.valueAt(16384), 0x4000);

  const CommandSlot& wb = t.slots[1];
  EXPECT_EQ(Name(wb), "WB Mode");
  EXPECT_EQ(wb.width, 1);
  EXPECT_EQ(wb.numValues, 5);
  EXPECT_EQ(wb.type, 0);
  // The nine entries not named here are zero in the expected array, so the check also covers the
  // unused places.
  EXPECT_EQ(wb.values, (std::array<std::uint16_t, 14>{0, 1, 2, 3, 5}));
  EXPECT_STREQ(wb.labels[0].data(), "Auto");
  EXPECT_STREQ(wb.labels[3].data(), "One Push");
  EXPECT_STREQ(wb.labels[4].data(), "Manual");
  EXPECT_STREQ(wb.labels[5].data(), "");

  const CommandSlot& power = t.slots[20];
  EXPECT_EQ(Name(power), "Power On");
  EXPECT_EQ(power.numInqBytes, 0);
  EXPECT_EQ(power.numValues, 1);
  EXPECT_EQ(power.values[0], 0x02);
  EXPECT_EQ(loaded->host.fileName.has_value(), true);
}

// One line per case: the message it brings (empty for none) and how many
// slider and button slots it fills.
TEST(CommandFileLoader, ChecksEachLineInOrderWithOneMessageAtMost) {
  const std::string longLine = "Long,1,3,0,01,04,00,00,00,1,1,0,02," + std::string(1000, 'x');
  struct Case {
    const char* what;
    std::string line;
    std::string message;
    int sliders;
    int buttons;
  };
  // Columns in order: name, enable, #cmd_bytes, #inq_bytes, five command bytes, width, #values,
  // type, then the values. Enable and #cmd_bytes are cut to a byte before they are checked, so 257
  // counts as 1 and 261 as 5. In the last row 997 letters and a comma leave room for one character
  // within the 999, so 01 would be cut to 0 and the line would look switched off.
  const Case cases[] = {
      {"blank line", "", "", 0, 0},
      {"white space only", "   \t ", "", 0, 0},
      {"header line", "name,enable,#cmd_bytes", "", 0, 0},
      {"switched off", "Off,0,3,0,01,04,00,00,00,1,1,0,02", "", 0, 0},
      {"enable 2 stays silent whatever follows", "X,2,9,9,zz", "", 0, 0},
      {"enable 01", "On,01,3,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"enable with a blank", "On, 1,3,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"enable 257 is cut to 1", "On,257,3,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"#cmd_bytes 6", "X,1,6,0,01,04,00,00,00,1,1,0,02", "VISCA csv-file: column [#cmd_bytes] > 5",
       0, 0},
      {"#cmd_bytes 261 is cut to 5", "X,1,261,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"#inq_bytes 6", "X,1,3,6,01,04,00,00,00,1,1,0,02", "VISCA csv-file: column [#inq_bytes] > 5",
       0, 0},
      {"#cmd_bytes is checked before #inq_bytes", "X,1,6,6,01,04,00,00,00,1,1,0,02",
       "VISCA csv-file: column [#cmd_bytes] > 5", 0, 0},
      {"width 3", "X,1,3,0,01,04,00,00,00,3,1,0,02", "VISCA csv-file: Illegal [width]-column ", 0,
       0},
      {"width 0x2", "X,1,3,0,01,04,00,00,00,0x2,1,0,02", "", 0, 1},
      {"#values 15 for a list", "X,1,3,0,01,04,00,00,00,1,15,0,02",
       "VISCA csv-file: [#values] too big for [Type] 1", 0, 0},
      {"#values 15 for a range", "X,1,3,0,01,04,00,00,00,1,15,2,02", "", 1, 0},
      {"#values 1 with Type 0 is a button", "X,1,3,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"#values 0 is a slider", "X,1,3,0,01,04,00,00,00,1,0,1,00", "", 1, 0},
      {"leading blank before // is no comment", " //x,1,3,0,01,04,00,00,00,1,1,0,02", "", 0, 1},
      {"no comma at all", "just words", "VISCA csv-file: line 1, column [enable] missing", 0, 0},
      {"button without its value", "X,1,3,0,01,04,00,00,00,1,1,0",
       "VISCA csv-file: line 1, column [value] missing", 0, 0},
      {"cut short in the command bytes", "X,1,3,0,01,04",
       "VISCA csv-file: line 1, column [cmd3] missing", 0, 0},
      {"list without its last label", "X,1,3,0,01,04,00,00,00,1,2,0,0,1,,,,,,,,,,,,,A",
       "VISCA csv-file: line 1, column [label2] missing", 0, 0},
      {"list without all fourteen value columns", "X,1,3,0,01,04,00,00,00,1,2,0,0,1,,A,B",
       "VISCA csv-file: line 1, column [value6] missing", 0, 0},
      {"numeric column of eight characters", "X,1,3,0,01,04,00,00,00,1,1,0,00000002",
       "VISCA csv-file: line 1, column [value] longer than 7 characters", 0, 0},
      {"seven characters are fine", "X,1,3,0,01,04,00,00,00,1,1,0,0000002", "", 0, 1},
      {"line longer than 999 characters", longLine,
       "VISCA csv-file: line 1 longer than 999 characters", 0, 0},
      {"a long line switched off stays silent", "Off,0," + std::string(1200, 'y'), "", 0, 0},
      {"long line with its enable column beyond the cut",
       std::string(1000, 'n') + ",1,3,0,01,04,00,00,00,1,1,0,02",
       "VISCA csv-file: line 1 longer than 999 characters", 0, 0},
      {"long line cut inside its enable column: 01 must not read as 0",
       std::string(997, 'n') + ",01,3,0,01,04,00,00,00,1,1,0,02",
       "VISCA csv-file: line 1 longer than 999 characters", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = LoadText(c.line + "\n");
    ASSERT_EQ(loaded->outcome, LoadOutcome::Loaded);
    if (c.message.empty()) {
      // The streamed message is looked up only if the check fails, so an empty list is never
      // indexed.
      EXPECT_TRUE(loaded->host.messages.empty()) << loaded->host.messages[0];
    } else {
      ASSERT_EQ(loaded->host.messages.size(), 1u);
      EXPECT_EQ(loaded->host.messages[0], WarningBox(c.message));
    }
    EXPECT_EQ(loaded->table->sliderCount, c.sliders);
    EXPECT_EQ(loaded->table->buttonCount, c.buttons);
  }
}

// White space and a sign may lead, reading stops at the first character that is no digit of the
// base, and no digits give 0. A minus wraps round in 32 bits, so -1 becomes 0xFFFFFFFF. 261 comes
// back whole; the cut to a byte comes later, in the loader. Seven characters, the most a numeric
// column may have, reach 0xFFFFFFF at most and can't overflow.
TEST(NumberColumn, ReadsInItsBaseBeforeTheCut) {
  struct Case {
    const char* text;
    int base;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"01", 10, 1},
      {" 1", 10, 1},
      {"261", 10, 261},
      {"0x1F", 16, 31},
      {"1F", 16, 31},
      {"0X1f", 16, 31},
      {"1F", 10, 1},
      {"+7", 10, 7},
      {"-1", 10, 0xFFFFFFFFu},
      {"-0x2", 16, 0xFFFFFFFEu},
      {"", 10, 0},
      {"abc", 10, 0},
      {"0x", 16, 0},
      {"\t 12 x", 10, 12},
      {"FFFFFFF", 16, 0xFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadNumber(c.text, c.base), c.expected);
  }
}

TEST(CommandFileLoader, ListLineReadsOnlyItsValuesAndTakesLabelsFromColumn27) {
  // #values is 2, so 02 and 0x3 are read, while zz and 99999 are passed over without a message.
  // The values take up fourteen columns, 13 to 26, used or not, which puts the first label in
  // column 27. A label is cut to 15 characters.
  auto loaded = LoadText(
      "Focus,1,3,3,01,04,38,00,00,1,2,0,02,0x3,zz,99999,,,,,,,,,,,Auto,Manual With Long "
      "Name,extra\n");
  ASSERT_TRUE(loaded->host.messages.empty());
  const CommandSlot& slot = loaded->table->slots[0];
  EXPECT_EQ(slot.values, (std::array<std::uint16_t, 14>{2, 3}));
  EXPECT_STREQ(slot.labels[0].data(), "Auto");
  EXPECT_STREQ(slot.labels[1].data(), "Manual With Lon");
  EXPECT_STREQ(slot.labels[2].data(), "");
}

// The panel drops what finds no slot without a message; the host is told
// which lines, for a checking tool.
TEST(CommandFileLoader, KeepsTwentySlidersAndTenButtonsInFileOrder) {
  std::string text;
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict)
  // in a literal prepended to a temporary string.
  for (int i = 0; i < 22; ++i) {
    text.append("S").append(std::to_string(i)).append(",1,3,0,01,04,47,00,00,1,8,1,10\n");
  }
  for (int i = 0; i < 11; ++i) {
    text.append("B").append(std::to_string(i)).append(",1,3,0,01,04,00,00,00,1,1,0,02\n");
  }
  text += "S22,1,3,0,01,04,47,00,00,1,8,1,10\n";
  auto loaded = LoadText(text);
  EXPECT_TRUE(loaded->host.messages.empty());
  EXPECT_EQ(loaded->table->sliderCount, 20);
  EXPECT_EQ(loaded->table->buttonCount, 10);
  EXPECT_EQ(Name(loaded->table->slots[19]), "S19");
  EXPECT_EQ(Name(loaded->table->slots[29]), "B9");
  using enum DroppedDefinition;
  EXPECT_EQ(loaded->host.dropped, (std::vector<std::pair<std::uint64_t, DroppedDefinition>>{
                                      {21, Slider}, {22, Slider}, {33, Button}, {34, Slider}}));
}

TEST(CommandFileLoader, ReadsAtMost128DefinitionLinesNotCountingComments) {
  const std::string button = "B,1,3,0,01,04,00,00,00,1,1,0,02\n";
  std::string comments;
  // More comment lines than the limit of 128, in both comment forms, so counting them would hide
  // the button.
  for (int i = 0; i < 300; ++i) comments += (i % 2 ? "// c\n" : ";;c\n");

  struct Case {
    const char* what;
    std::string text;
    int buttons;
  };
  // Blank lines count as definition lines: after 127 of them the button is the 128th and is read,
  // after 128 it is the 129th and is not. An empty file is still a successful load and sets
  // freshLoad.
  const Case cases[] = {
      {"button on line 128", std::string(127, '\n') + button, 1},
      {"button on line 129", std::string(128, '\n') + button, 0},
      {"comments do not count", comments + std::string(127, '\n') + button, 1},
      {"empty file", "", 0},
      {"comments only", comments, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = LoadText(c.text);
    EXPECT_EQ(loaded->outcome, LoadOutcome::Loaded);
    EXPECT_EQ(loaded->table->buttonCount, c.buttons);
    EXPECT_EQ(loaded->table->freshLoad, 1);
    EXPECT_TRUE(loaded->host.messages.empty());
  }
}

TEST(CommandFileLoader, MessagesNameTheFileLineTheyCameFrom) {
  auto loaded = LoadText("// header\r\n\r\nX,1,3,0,01,04,00,00,00,3,1,0,02\r\nY,1,9,0\r\n");
  ASSERT_EQ(loaded->host.messages.size(), 2u);
  EXPECT_EQ(loaded->host.messageLines, (std::vector<std::uint64_t>{3, 4}));
}

TEST(CommandFileLoader, TakesOddBytesAsTheyCome) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte; a string made from the plain literal would end at it.
  std::string text = "N\0\xff\xfe,1,3,0,01,04,00,00,00,1,1,0,02\r\n"s;
  text += "Last,1,3,0,01,04,00,00,00,1,1,0,03";  // no line end
  auto loaded = LoadText(text);
  ASSERT_EQ(loaded->table->buttonCount, 2);
  // Five bytes: the four of the name and the zero that ends it. A string comparison would stop
  // after the N.
  EXPECT_EQ(std::memcmp(loaded->table->slots[20].name.data(), "N\0\xff\xfe", 5), 0);
  EXPECT_EQ(loaded->table->slots[21].values[0], 3);
}

}  // namespace
}  // namespace pelmar::model

namespace pelmar::model {
namespace {

// The encoding is decided once for the whole file, and a name is shown by it.
TEST(CommandFileLoader, DecidesTheTextEncodingOncePerFile) {
  struct Case {
    const char* name;
    std::string file;
    TextEncoding encoding;
    std::string firstNameShown;  // as UTF-8
  };
  const std::string gain = ",1,3,0,01,04,4C,00,00,1,8,1,10\n";
  // A name keeps 15 bytes. After the 14 of "Filtre IR coup", 0xE9 fits whole, but of C3 A9 just C3
  // stays. In a UTF-8 file the display drops that half letter; in a Latin-1 file it shows C3 as a
  // letter of its own, C3 83 in UTF-8. One sequence that is not valid UTF-8, even in a comment or
  // on a later line, makes the whole file Latin-1.
  const Case cases[] = {
      {"ASCII", "Gain" + gain, TextEncoding::Utf8, "Gain"},
      {"a code page letter filling the 15th byte", "Filtre IR coup\xE9" + gain,
       TextEncoding::Latin1, "Filtre IR coup\xC3\xA9"},
      {"a UTF-8 letter that the cut splits", "Filtre IR coup\xC3\xA9" + gain, TextEncoding::Utf8,
       "Filtre IR coup"},
      {"UTF-8 beside a code page letter on a later line",
       "Verschlusszeit\xC3\xA9" + gain + "K\xFChl" + gain, TextEncoding::Latin1,
       "Verschlusszeit\xC3\x83"},
      {"a code page letter in a comment",
       "// Wei\xDF"
       "abgleich\nBlende \xC2\xBD" +
           gain,
       TextEncoding::Latin1, "Blende \xC3\x82\xC2\xBD"},
      {"a sign of three bytes", "Blende \xE2\x82\xAC" + gain, TextEncoding::Utf8,
       "Blende \xE2\x82\xAC"},
      {"an overlong form", "Gain \xC0\xAF" + gain, TextEncoding::Latin1, "Gain \xC3\x80\xC2\xAF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = LoadText(c.file);
    ASSERT_EQ(loaded->outcome, LoadOutcome::Loaded);
    ASSERT_GE(loaded->table->sliderCount, 1);
    EXPECT_EQ(loaded->table->textEncoding, c.encoding);
    // The slot holds the name's raw bytes; they become UTF-8 here, by the encoding kept in the
    // table.
    EXPECT_EQ(ToUtf8(loaded->table->slots[0].name.data(), loaded->table->textEncoding),
              c.firstNameShown);
  }
}

}  // namespace
}  // namespace pelmar::model
