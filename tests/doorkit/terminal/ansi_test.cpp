// The local ANSI interpreter drawing on the console grid.
#include "doorkit/terminal/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/console.h"
#include "tests/doorkit/terminal/terminal_fixture.h"

namespace {

using testsupport::Esc;

class AnsiTest : public testsupport::TerminalTest {
 protected:
  void Put(std::string_view bytes) { kit.ansi.Write(bytes); }
  void At(int column, int row) { console.grid.GotoXY(column, row); }
  // Fills the whole screen (row 25 too) with `c`.
  void Fill(char c) {
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col)
        console.grid.PutCell(col, r, static_cast<std::uint8_t>(c), 0x07);
  }
  std::uint8_t Attr() { return console.grid.TextAttr(); }
};

TEST_F(AnsiTest, ColourSequences) {
  struct Case {
    std::string seq;
    int fg, bg;
  };
  const std::vector<Case> cases = {
      {"[1;33;44m", 14, 1},
      {"[m", 7, 0},
      {"[0m", 7, 0},
      {"[31m", 4, 0},
      {"[1;32m", 10, 0},
      {"[45;36m", 3, 5},
      {"[4m", 1, 0},
      {"[7m", 0, 7},  // from light grey: reverse
      {"[1;7m", 8, 7},
      {"[x;y;33m", 6, 0},  // no numbers count as 0
      // More than four parameters: every one applies, in order.
      {"[0;1;5;33;44m", 14, 1},
      {"[1;5;7;0;31m", 4, 0},
      {"[0;5;1;37;41;1;2;32m", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    kit::KitInitialise(kit);  // white on black, bold off
    kit.ansi.foreground = 7;
    Put(Esc(c.seq));
    EXPECT_EQ(kit.ansi.foreground, c.fg);
    EXPECT_EQ(kit.ansi.background, c.bg);
    EXPECT_EQ(Attr(), c.fg + 16 * c.bg);
    EXPECT_FALSE(kit.ansi.escapeSeen);
  }
}

TEST_F(AnsiTest, FirstFourParametersAreKeptInTheSlots) {
  Put(Esc("[0;1;5;33;44m"));
  EXPECT_EQ(kit.ansi.paramCount, 5);
  EXPECT_EQ(kit.ansi.params, (std::array<std::int16_t, 4>{0, 1, 5, 33}));
}

TEST_F(AnsiTest, BoldStaysInTheForegroundUntilTheNextColour) {
  Put(Esc("[1;31m"));
  EXPECT_EQ(kit.ansi.foreground, 12);
  Put(Esc("[2m"));  // bold off, colour kept
  EXPECT_EQ(kit.ansi.foreground, 12);
  Put(Esc("[32m"));
  EXPECT_EQ(kit.ansi.foreground, 2);
  Put(Esc("[5m"));  // changes nothing
  EXPECT_EQ(Attr(), 2);
}

TEST_F(AnsiTest, CursorPositionAndLimits) {
  struct Case {
    int column, row;  // start
    std::string seq;
    int toColumn, toRow;
  };
  const std::vector<Case> cases = {
      {5, 5, "[10;20H", 20, 10}, {5, 5, "[10;20f", 20, 10}, {5, 5, "[H", 1, 1},
      {5, 5, "[10H", 1, 10},     {5, 5, "[;7H", 7, 1},      {5, 5, "[0;0H", 1, 1},
      {5, 5, "[26;1H", 5, 5},    {5, 5, "[3;81H", 5, 5},    {5, 5, "[25;1H", 5, 5},
      {5, 5, "[24;80H", 80, 24}, {5, 5, "[2;3;4H", 1, 2},   {5, 5, "[A", 5, 4},
      {5, 5, "[3A", 5, 2},       {5, 5, "[0A", 5, 4},       {5, 1, "[A", 5, 1},
      {5, 5, "[5A", 5, 5},       {5, 5, "[4B", 5, 9},       {5, 24, "[B", 5, 24},
      {5, 5, "[30000B", 5, 5},   {5, 5, "[99999B", 5, 6},   {5, 5, "[10C", 15, 5},
      {80, 5, "[C", 80, 5},      {2, 5, "[2D", 2, 5},       {5, 5, "[2D", 3, 5},
      {5, 5, "[D", 4, 5},        {5, 5, "A", 5, 4},         {5, 5, "B", 5, 6},
      {5, 5, "C", 6, 5},         {5, 5, "H", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq + " from " + std::to_string(c.column) + "," + std::to_string(c.row));
    At(c.column, c.row);
    Put(Esc(c.seq));
    EXPECT_EQ(Cursor(), std::make_pair(c.toColumn, c.toRow));
    EXPECT_FALSE(kit.ansi.escapeSeen);
  }
}

TEST_F(AnsiTest, ASequenceSplitAnywhereHasTheSameEffect) {
  const std::string whole = Esc("[10;20H") + Esc("[1;36;41m") + "x";
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    console.grid.Reset();
    console.grid.SetWindow(1, 1, 80, 24);
    kit::KitInitialise(kit);
    Put(whole.substr(0, cut));
    Put(whole.substr(cut));
    EXPECT_EQ(CellAt(20, 10).ch, 'x');
    EXPECT_EQ(CellAt(20, 10).attr, 11 + 16 * 4);
  }
}

TEST_F(AnsiTest, EscapeAFollowedByTextMovesUpAndDrawsTheText) {
  At(1, 5);
  Put(Esc("Ahi"));
  EXPECT_EQ(RowTrimmed(4), "hi");
}

TEST_F(AnsiTest, AByteOutsideTheEscapeTableEndsTheEscape) {
  At(1, 1);
  Put(Esc("xyz"));
  EXPECT_EQ(RowTrimmed(1), "yz");
  Put(Esc("[") + "?7h" + "abc" + "m" + "Q");
  // "?7habc" was the parameter text of the "m": a reset; then Q is drawn.
  EXPECT_EQ(RowTrimmed(1), "yzQ");
  EXPECT_EQ(kit.ansi.foreground, 7);
}

TEST_F(AnsiTest, SaveAndRestoreCursorAndAttribute) {
  At(7, 3);
  Put(Esc("[1;32m") + Esc("7"));
  Put(Esc("[31;44m") + Esc("[20;40H") + "x");
  EXPECT_EQ(Attr(), 12 + 16);  // bold is still on
  Put(Esc("8") + "y");
  EXPECT_EQ(CellAt(7, 3).ch, 'y');
  EXPECT_EQ(CellAt(7, 3).attr, 10);

  At(4, 9);
  Put(Esc("[s") + Esc("[1;1H") + Esc("[u") + "z");
  EXPECT_EQ(CellAt(4, 9).ch, 'z');
}

TEST_F(AnsiTest, TabFormFeedAndControls) {
  At(1, 1);
  Put("\t|");
  EXPECT_EQ(CellAt(8, 1).ch, '|');  // seven blanks
  At(8, 2);
  Put("\t|");
  EXPECT_EQ(CellAt(16, 2).ch, '|');  // eight blanks
  At(73, 3);
  Put("\t");
  EXPECT_EQ(Cursor(), std::make_pair(80, 3));

  Put("ab\bc\rd\n");
  EXPECT_EQ(console.grid.BellCount(), 0);
  Put("\a");
  EXPECT_EQ(console.grid.BellCount(), 1);

  Fill('x');
  Put(Esc("[1;34m") + "\f");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(CellAt(80, 24).ch, ' ');
  EXPECT_EQ(CellAt(80, 24).attr, 9);
  EXPECT_EQ(CellAt(1, 25).ch, 'x');  // outside the window
}

TEST_F(AnsiTest, ClearToEndOfLine) {
  Put("abcdef");
  At(3, 1);
  Put(Esc("[K"));
  EXPECT_EQ(RowTrimmed(1), "ab");
  Put("cdef");
  At(3, 1);
  Put(Esc("[5K"));
  EXPECT_EQ(RowTrimmed(1), "ab");
  Put("cdef");
  At(3, 1);
  Put(Esc("K"));
  EXPECT_EQ(RowTrimmed(1), "ab");
}

TEST_F(AnsiTest, ClearScreenCommands) {
  auto& con = console.grid;
  // 2: the window in the current attribute, cursor to its top left.
  Fill('x');
  At(5, 10);
  Put(Esc("[44m") + Esc("[2J"));
  EXPECT_EQ(RowTrimmed(1), "");
  EXPECT_EQ(RowTrimmed(24), "");
  EXPECT_EQ(CellAt(1, 1).attr, 15 + 16);
  EXPECT_EQ(CellAt(1, 25).ch, 'x');
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  // 0: the rows below the cursor's row to the bottom of the screen; the
  // window is rows 2-25 from then on, the cursor at its old numbers in it.
  Fill('x');
  At(5, 10);
  Put(Esc("[J"));
  EXPECT_EQ(Row(10), std::string(80, 'x'));
  EXPECT_EQ(RowTrimmed(11), "");
  EXPECT_EQ(RowTrimmed(25), "");
  EXPECT_EQ(CellAt(1, 11).attr & 0x70, 0);
  EXPECT_EQ(con.WindowTop(), 2);
  EXPECT_EQ(con.WindowBottom(), 25);
  EXPECT_EQ(Cursor(), std::make_pair(5, 11));

  // 1: rows 2 to the cursor's row; row 1 is left.
  con.SetWindow(1, 1, 80, 24);
  Fill('x');
  At(5, 10);
  Put(Esc("[1J"));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(RowTrimmed(2), "");
  EXPECT_EQ(RowTrimmed(10), "");
  EXPECT_EQ(Row(11), std::string(80, 'x'));
  EXPECT_EQ(con.WindowTop(), 2);
  EXPECT_EQ(con.WindowBottom(), 25);
  EXPECT_EQ(Cursor(), std::make_pair(5, 11));

  // 1 on the first row: no row to clear, and nothing else is wiped.
  con.SetWindow(1, 1, 80, 24);
  Fill('x');
  At(5, 1);
  Put(Esc("[1J"));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2), std::string(80, 'x'));
  EXPECT_EQ(con.WindowTop(), 2);

  // Any other number: nothing.
  con.SetWindow(1, 1, 80, 24);
  Fill('x');
  At(5, 5);
  Put(Esc("[3J"));
  EXPECT_EQ(Row(5), std::string(80, 'x'));
  EXPECT_EQ(Cursor(), std::make_pair(5, 5));
}

TEST_F(AnsiTest, WindowCommand) {
  auto& con = console.grid;
  Put(Esc("[4;19r"));
  EXPECT_EQ(con.WindowTop(), 5);
  EXPECT_EQ(con.WindowBottom(), 20);
  EXPECT_EQ(Cursor(), std::make_pair(1, 5));
  Put(Esc("[9r"));  // no ";": from the top to row 10
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), 10);
  Put(Esc("[0;30r"));  // beyond the screen: the window stays
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), 10);
}

TEST_F(AnsiTest, PositionReportGoesToTheCaller) {
  Remote();
  At(12, 3);
  Put(Esc("[6n"));
  EXPECT_EQ(Sent(), Esc("[12;3R"));
  At(1, 24);
  Put(Esc("[n"));
  EXPECT_EQ(Sent(), Esc("[1;24R"));
  // The report does not depend on the ANSI switch.
  kit.session.ansiOn = 0;
  Put(Esc("[6n"));
  EXPECT_EQ(Sent(), Esc("[1;24R"));
}

TEST_F(AnsiTest, AParameterTextPast255KeepsItsStartAndStillExecutes) {
  At(10, 5);
  // The 5 and the C do not fit: the last kept 0 goes instead, and the "C"
  // runs with 254 zeros (0, so one column).
  Put(Esc("[") + std::string(300, '0') + "5C" + "x");
  EXPECT_EQ(CellAt(11, 5).ch, 'x');
  EXPECT_FALSE(kit.ansi.escapeSeen);
  EXPECT_EQ(kit.ansi.paramText.length, 0);
}

TEST_F(AnsiTest, TextDrawsWithTheCurrentAttributeAndWrapsAndScrolls) {
  Put(Esc("[1;33;41m"));
  At(79, 24);
  Put("abc");
  EXPECT_EQ(CellAt(79, 23).ch, 'a');  // scrolled up one row
  EXPECT_EQ(CellAt(80, 23).ch, 'b');
  EXPECT_EQ(CellAt(1, 24).ch, 'c');
  EXPECT_EQ(CellAt(1, 24).attr, 14 + 16 * 4);
}

}  // namespace
