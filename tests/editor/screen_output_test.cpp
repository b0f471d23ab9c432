// The editor's colour-code writers and number reading, on the console grid.
#include "editor/screen_output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/support/keys.h"
#include "tests/support/program_end.h"

namespace {

class WriterTest : public ::testing::Test {
 protected:
  // A fresh screen, its colour taken as the editor takes it at start.
  void SetUp() override {
    screen_ = grid::ConsoleGrid();
    editor::TakeStartingColour(screen_);
  }

  // The characters and attributes from column 1 of row 1 for `n` columns.
  std::string Chars(int n) { return screen_.RowText(1).substr(0, static_cast<std::size_t>(n)); }
  int Attr(int column) { return screen_.At(column, 1).attr; }

  grid::ConsoleGrid screen_;
};

struct WriteCase {
  const char* text;
  const char* shown;  // what the screen shows from column 1
  int attr;           // the attribute of the last character shown
};

TEST_F(WriterTest, ColourCodesAreAppliedAndOtherBarsWrittenOut) {
  const WriteCase cases[] = {
      {"|15Word", "Word", 0x0F}, {"|00A", "|00A", 0x07},
      {"|32", "|32", 0x07},      {"|99Z", "|99Z", 0x07},
      {"|-1X", "|-1X", 0x07},    {"|9 X", "|9 X", 0x07},
      {"|1aX", "|1aX", 0x07},    {"|ABX", "|ABX", 0x07},
      {"|09|08<", "<", 0x08},                          // codes follow one another
      {"| 9X", "X", 0x09},                             // a blank before the digit
      {"|+9X", "X", 0x09},                             // a sign
      {"|$9X", "X", 0x09},                             // hexadecimal
      {"|$fX", "X", 0x0F},       {"|17X", "X", 0x17},  // background blue
      {"|25X", "X", 0x17},                             // 24 to 31 act as 16 to 23
      {"|31X", "X", 0x77},       {"|16X", "X", 0x07},
      {"ab|", "ab|", 0x07},    // a bar at the end
      {"ab|1", "ab|1", 0x07},  // a bar second to last
      {"|1", "|1", 0x07},        {"|12|", "|", 0x0C},
  };
  for (const WriteCase& c : cases) {
    SetUp();
    editor::ScreenWrite(screen_, c.text);
    std::string shown = c.shown;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Chars(static_cast<int>(shown.size()) + 1), shown + " ");
    EXPECT_EQ(Attr(static_cast<int>(shown.size())), c.attr);
    EXPECT_EQ(screen_.WhereX(), static_cast<int>(shown.size()) + 1);
    EXPECT_EQ(screen_.TextAttr(), c.attr) << "the colour holds for later writes";
  }
}

TEST_F(WriterTest, ForegroundCodesSwitchBlinkingOffAndBackgroundCodesKeepIt) {
  screen_.SetTextAttr(0x87);
  editor::ScreenWrite(screen_, "|17a");
  EXPECT_EQ(Attr(1), 0x97);
  editor::ScreenWrite(screen_, "|14b");
  EXPECT_EQ(Attr(2), 0x1E);
}

TEST_F(WriterTest, StartingColourIsTheOneUnderTheCursorWithoutBlinking) {
  screen_.PutCell(1, 1, 'x', 0xC3);
  editor::TakeStartingColour(screen_);
  EXPECT_EQ(screen_.TextAttr(), 0x43);
}

TEST_F(WriterTest, OnlyTheFirst255CharactersAreTaken) {
  std::string text(300, 'a');
  editor::ScreenWrite(screen_, text);
  // 255 characters: three full rows and 15 more.
  EXPECT_EQ(screen_.WhereY(), 4);
  EXPECT_EQ(screen_.WhereX(), 16);
}

TEST_F(WriterTest, WriteLnEndsTheLine) {
  editor::ScreenWriteLn(screen_, "|10Hi");
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 2);
  EXPECT_EQ(screen_.TextAttr(), 0x0A);
  editor::ScreenWriteLn(screen_, "");
  EXPECT_EQ(screen_.WhereY(), 3);
}

TEST_F(WriterTest, CentringCountsTheColourCodes) {
  struct Case {
    std::string text;
    int startColumn;  // where the first visible character lands
  };
  const Case cases[] = {
      {std::string(40, 'c'), 20},
      {"|10" + std::string(37, 'c'), 20},  // 40 characters with the code
      {std::string(78, 'c'), 1},
      {std::string(79, 'c'), 5},  // too long: where the cursor stands
      {std::string(90, 'c'), 5},
      {"", 40},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.text.size());
    screen_.GotoXY(5, 1);
    editor::ScreenWriteCentredLn(screen_, c.text);
    if (c.text.empty()) {
      EXPECT_EQ(screen_.WhereY(), 2);
      continue;
    }
    std::string row = screen_.RowText(1);
    EXPECT_EQ(static_cast<int>(row.find('c')) + 1, c.startColumn);
    EXPECT_EQ(screen_.WhereX(), 1);
  }
}

TEST_F(WriterTest, WaitKeyTakesOneWholeKeyAndDropsTypedAheadKeys) {
  testsupport::ObserveProgramEnd observe;
  platform::ScriptedKeyboard keyboard;
  keyboard.Type(testsupport::ExtendedKey(59));  // F1: a zero and its scan code
  editor::ScreenWaitKey(screen_, keyboard, "|08[ |09press any key |08]");
  EXPECT_EQ(keyboard.Left(), 0u);
  EXPECT_EQ(Chars(18), "[ press any key ] ");
  EXPECT_EQ(Attr(1), 0x08);
  EXPECT_EQ(Attr(3), 0x09);

  keyboard.Type("abc");
  editor::ScreenWaitKey(screen_, keyboard, "");
  EXPECT_EQ(keyboard.Left(), 0u) << "keys typed ahead are lost";
}

TEST(EditorNumberReading, ReadsTheTypedNumberForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"12", 12},
      {"  7", 7},
      {"+3", 3},
      {"-4", -4},
      {"$1f", 31},
      {"$FF", 255},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"7 ", std::nullopt},
      {"abc", std::nullopt},
      {"1x", std::nullopt},
      {"$", std::nullopt},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editor::ReadNumber(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(editor::NumberOrZero(c.text), c.value.value_or(0)) << '"' << c.text << '"';
  }
}

}  // namespace
