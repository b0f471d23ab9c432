// Output to the caller and the local console: the exact bytes of every colour,
// the pipe-code walker, line ends, cursor moves and clears.
#include "doorkit/terminal/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/console.h"
#include "tests/doorkit/terminal/terminal_fixture.h"

namespace {

using testsupport::Esc;

// Checks that one output call has the right effect in two places: the exact bytes the caller
// receives, and the text, colour and cursor in the local console grid. A test picks the session
// with Remote() or Local(), makes its calls, then compares Sent() with the expected bytes. Sent()
// also empties what it returns, so a bare call discards setup output, and leaving one out would
// mix that output into the next comparison. Loops that need default colours call FreshKit() first,
// because colours carry over in kit.session.
class OutputTest : public testsupport::TerminalTest {};

TEST_F(OutputTest, ForegroundOnBlackUsesTheShortForm) {
  Remote();
  // Indexed by colour number, where blue is 1 and red is 4, while the sequences count red as 31
  // and blue as 34. From 8 up the leading 0 becomes 1: colour 12 is 8 + 4, so bright red, [1;31m.
  const std::vector<std::string> expected = {
      "[0;30m", "[0;34m", "[0;32m", "[0;36m", "[0;31m", "[0;35m", "[0;33m", "[0;37m",
      "[1;30m", "[1;34m", "[1;32m", "[1;36m", "[1;31m", "[1;35m", "[1;33m", "[1;37m"};
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    kit::SetForeground(kit, n);
    EXPECT_EQ(Sent(), Esc(expected[static_cast<std::size_t>(n)]));
    EXPECT_EQ(kit.session.currentForeground, n);
    EXPECT_EQ(console.grid.TextAttr() & 0x0F, n);
  }
  // Sent again even when the colour does not change.
  kit::SetForeground(kit, 15);
  EXPECT_EQ(Sent(), Esc("[1;37m"));
}

// The leading 0 of a dim colour resets the terminal's background too, so the sequence has to name
// the background again: colour 1 on background 4 is [0;34;41m.
TEST_F(OutputTest, DimForegroundOnAColouredBackgroundUsesTheLongForm) {
  Remote();
  const std::vector<std::string> endings = {"",     ";44m", ";42m", ";46m",
                                            ";41m", ";45m", ";43m", ";47m"};
  for (int bg = 1; bg <= 7; ++bg) {
    kit::SetBackground(kit, bg);
    Sent();
    SCOPED_TRACE(bg);
    kit::SetForeground(kit, 1);
    EXPECT_EQ(Sent(), Esc("[0;34") + endings[static_cast<std::size_t>(bg)]);
    kit::SetForeground(kit, 6);
    EXPECT_EQ(Sent(), Esc("[0;33") + endings[static_cast<std::size_t>(bg)]);
    // A bright colour leaves the terminal's background alone.
    kit::SetForeground(kit, 12);
    EXPECT_EQ(Sent(), Esc("[1;31m"));
  }
}

TEST_F(OutputTest, BackgroundSequencesAndConsoleAttribute) {
  Remote();
  const std::vector<std::string> expected = {"[40m", "[44m", "[42m", "[46m",
                                             "[41m", "[45m", "[43m", "[47m"};
  kit::SetForeground(kit, 14);
  Sent();
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    kit::SetBackground(kit, n);
    EXPECT_EQ(Sent(), Esc(expected[static_cast<std::size_t>(n)]));
    EXPECT_EQ(kit.session.currentBackground, n);
    // The attribute holds the foreground in the low four bits and the background above them:
    // yellow on cyan is 14 + 16 * 3 = 62.
    EXPECT_EQ(console.grid.TextAttr(), 14 + 16 * n);
  }
  kit::SetBackground(kit, 0);
  Sent();
  // The foreground goes out first, while the background is still black, hence the short form
  // [0;32m and not one ending in ;41m.
  kit::SetColours(kit, 2, 4);
  EXPECT_EQ(Sent(), Esc("[0;32m") + Esc("[41m"));
}

// A number out of range is not masked into it: 19 would otherwise come out as colour 3.
TEST_F(OutputTest, ColoursOutOfRangeSendNothingButAreKept) {
  Remote();
  kit::SetForeground(kit, 16 + 3);
  kit::SetBackground(kit, 9);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(kit.session.currentForeground, 19);
  EXPECT_EQ(kit.session.currentBackground, 9);
}

TEST_F(OutputTest, WithoutAnsiColoursDoNothingAndInLocalModeNothingIsSent) {
  Remote(/*ansi=*/false);
  console.grid.SetTextAttr(0x07);
  kit::SetColours(kit, 12, 3);
  kit::MoveCursor(kit, 10, 3);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(kit.session.currentForeground, 7);
  EXPECT_EQ(console.grid.TextAttr(), 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  FreshKit();
  testsupport::RecordingChannel* link = UseRecordingCaller();
  Local();
  kit::SetColours(kit, 12, 3);
  kit::WriteRaw(kit, "abc");
  kit::WritePipeLine(kit, "|10x");
  kit::MoveCursor(kit, 2, 2);
  kit::ClearScreen(kit);
  kit::ClearToEndOfLine(kit);
  EXPECT_TRUE(link->calls.empty());
  // The 10 comes from the pipe code: a local session still tracks colours, although nothing goes
  // to the link.
  EXPECT_EQ(kit.session.currentForeground, 10);
}

TEST_F(OutputTest, PipeCodes) {
  struct Case {
    std::string text;
    std::string sent;
  };
  // The two characters after a bar are read as a number, which may have a leading space, a sign or
  // a $ for hex, so "$F" is 15. Values 1 to 15 set the foreground and 16 to 23 the background less
  // 16. Other numbers, 0 included, vanish without effect. If the pair is no number, just the bar
  // is written and the walk resumes right behind it, which is how "||10" gives a bar and then
  // colour 10.
  const std::vector<Case> cases = {
      {"|09Word", Esc("[1;34m") + "Word"},
      {"|17|03x", Esc("[44m") + Esc("[0;36;44m") + "x"},
      {"|00a|24b|99c", "abc"},
      {"|-1x|+5y", "x" + Esc("[0;35m") + "y"},
      {"a|bc", "a|bc"},
      {"|a1", "|a1"},
      {"12|", "12|"},
      {"x|5", "x" + Esc("[0;35m")},
      {"| 9x", Esc("[1;34m") + "x"},
      {"|9 x", "|9 x"},
      {"|$Fx", Esc("[1;37m") + "x"},
      {"|16|23", Esc("[40m") + Esc("[47m")},
      {"|", "|"},
      {"||10", "|" + Esc("[1;32m")},
      {"a|CRb", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FreshKit();
    Remote();
    kit.session.currentForeground = 7;
    kit.session.currentBackground = 0;
    kit::WritePipe(kit, c.text);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// The code is still taken out of the text when it cannot act, so such a caller never sees "|09".
TEST_F(OutputTest, PipeCodeWithoutAnsiWritesTheTextOnlyAndKeepsTheLocalColour) {
  Remote(/*ansi=*/false);
  console.grid.SetTextAttr(0x07);
  kit::WritePipe(kit, "|09Word");
  EXPECT_EQ(Sent(), "Word");
  EXPECT_EQ(RowTrimmed(1), "Word");
  EXPECT_EQ(CellAt(1, 1).attr, 0x07);
}

TEST_F(OutputTest, BarCrEndsTheLineLocallyOnly) {
  Remote();
  kit::WritePipe(kit, "ab|CRcd");
  EXPECT_EQ(Sent(), "abcd");
  EXPECT_EQ(RowTrimmed(1), "ab");
  EXPECT_EQ(RowTrimmed(2), "cd");
}

TEST_F(OutputTest, LineEndsOnBothSides) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    FreshKit();
    console.grid.Reset();
    Remote(ansi);
    kit::WriteRaw(kit, "ab");
    kit::WriteRawLine(kit, "cd");
    kit::NewLine(kit);
    kit::WriteNumber(kit, -32768);
    kit::WriteNumber(kit, 0);
    // The numbers follow each other without a separator: -32768, then 0. Seven characters leave
    // the cursor in column 8.
    EXPECT_EQ(Sent(), "abcd\r\n\r\n-327680");
    EXPECT_EQ(RowTrimmed(1), "abcd");
    EXPECT_EQ(RowTrimmed(3), "-327680");
    EXPECT_EQ(Cursor(), std::make_pair(8, 3));
  }
}

// The interpreter gets LF before CR: after a lone ESC the LF is the byte that
// ends the escape, and only the CR acts.
TEST_F(OutputTest, TheInterpreterGetsTheLineFeedFirst) {
  Remote();
  kit::WriteRaw(kit, "ab\x1b");
  kit::NewLine(kit);
  EXPECT_EQ(Sent(), "ab\x1b\r\n");
  // Still row 1: with CR first, the CR would have ended the escape and the LF moved the cursor
  // down.
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(OutputTest, ALongLineKeepsItsLineEnd) {
  Remote();
  std::string text(255, 'x');
  kit::WriteRawLine(kit, text);
  EXPECT_EQ(Sent(), text + "\r\n");
}

// The arguments are column, then row; the sequence wants them the other way round.
TEST_F(OutputTest, MoveCursorSendsRowFirst) {
  Remote();
  kit::MoveCursor(kit, 10, 3);
  EXPECT_EQ(Sent(), Esc("[3;10H"));
  EXPECT_EQ(Cursor(), std::make_pair(10, 3));
  // Outside the window the local cursor stays; the caller still gets the move.
  kit::MoveCursor(kit, 5, 25);
  EXPECT_EQ(Sent(), Esc("[25;5H"));
  EXPECT_EQ(Cursor(), std::make_pair(10, 3));
}

TEST_F(OutputTest, ClearScreenWithAndWithoutAnsi) {
  auto& con = console.grid;
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    FreshKit();
    con.Reset();
    con.PutCell(1, 25, 'S', 0x5E);
    // The window stops at row 24, which keeps the clear away from the cell put in row 25.
    con.SetWindow(1, 1, 80, 24);
    Remote(ansi);
    kit::WriteRaw(kit, "hello");
    kit::ClearScreen(kit);
    if (ansi) {
      EXPECT_EQ(Sent(), "hello" + Esc("[2J") + Esc("[H"));
      EXPECT_EQ(RowTrimmed(1), "");
      EXPECT_EQ(Cursor(), std::make_pair(1, 1));
    } else {
      // Without ANSI a clear is just a line end on both sides, so the old text stays.
      EXPECT_EQ(Sent(), "hello\r\n");
      EXPECT_EQ(RowTrimmed(1), "hello");
      EXPECT_EQ(Cursor(), std::make_pair(1, 2));
    }
    EXPECT_EQ(CellAt(1, 25).ch, 'S');  // the status line survives
  }
}

TEST_F(OutputTest, ClearToEndOfLine) {
  auto& con = console.grid;
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    FreshKit();
    con.Reset();
    Remote(ansi);
    kit::WriteRaw(kit, "abcdef\r");
    Sent();
    // Moves the local cursor alone, to the "c". The local row is cut there even without ANSI, when
    // the caller is sent nothing.
    con.GotoXY(3, 1);
    kit::ClearToEndOfLine(kit);
    EXPECT_EQ(Sent(), ansi ? Esc("[K") : "");
    EXPECT_EQ(RowTrimmed(1), "ab");
  }
}

TEST_F(OutputTest, VisibleLengthAndCentreText) {
  // The length is all characters less three for each bar: 21 - 4 * 3 = 9.
  EXPECT_EQ(kit::VisibleLength("|17|09 Yes |16 |01No "), 9);
  EXPECT_EQ(kit::VisibleLength(""), 0);
  // Every bar counts as a code; the result is an 8-bit number.
  EXPECT_EQ(kit::VisibleLength("a|b"), static_cast<std::uint8_t>(3 - 3));
  // 2 - 6 is -4, which wraps to 252.
  EXPECT_EQ(kit::VisibleLength("||"), static_cast<std::uint8_t>(2 - 6));

  // The indent is 40 less half the visible length, the half rounded down: 40 - 5 = 35 here, and 40
  // - 39 = 1 for the 79 characters below.
  EXPECT_EQ(kit::CentreText("0123456789"), std::string(35, ' ') + "0123456789");
  EXPECT_EQ(kit::CentreText("|14Hi"), std::string(39, ' ') + "|14Hi");
  EXPECT_EQ(kit::CentreText(""), std::string(40, ' '));
  const std::string wide(80, 'w');
  EXPECT_EQ(kit::CentreText(wide), wide);
  const std::string nearly(79, 'w');
  EXPECT_EQ(kit::CentreText(nearly), " " + nearly);
  // The result is cut at 255 characters.
  const std::string coded = std::string(80, '|') + std::string(160, 'x');
  // 240 characters less 80 * 3 is 0, so the full indent of 40 applies and the 280 characters lose
  // their last 25.
  ASSERT_EQ(kit::VisibleLength(coded), 0);
  EXPECT_EQ(kit::CentreText(coded), (std::string(40, ' ') + coded).substr(0, 255));
}

// 65535 and -32768 do not fit one 16-bit type together, so the parameter has to be wider.
TEST_F(OutputTest, IntToText) {
  EXPECT_EQ(kit::IntToText(0), "0");
  EXPECT_EQ(kit::IntToText(-5), "-5");
  EXPECT_EQ(kit::IntToText(65535), "65535");
  EXPECT_EQ(kit::IntToText(-32768), "-32768");
}

}  // namespace
