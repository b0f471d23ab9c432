// The local console grid: window, cursor, output controls, wrap and scroll,
// clearing, attributes and the status-line cells.
#include "grid/console_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using grid::ConsoleGrid;

// A row's text from `column` on, trailing blanks cut.
std::string Text(const ConsoleGrid& g, int row, int column = 1) {
  std::string s = g.RowText(row).substr(static_cast<std::size_t>(column - 1));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(ConsoleGrid, StartsBlankWithFullWindow) {
  ConsoleGrid g;
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(g.WhereY(), 1);
  EXPECT_EQ(g.TextAttr(), 0x07);
  EXPECT_EQ(g.WindowRight(), 80);
  EXPECT_EQ(g.WindowBottom(), 25);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(g.RowText(r), std::string(80, ' '));
  EXPECT_EQ(g.At(80, 25).attr, 0x07);
}

TEST(ConsoleGrid, PositionsAreRelativeToTheWindowAndOutsideIgnored) {
  ConsoleGrid g;
  g.SetWindow(11, 6, 30, 10);  // 20 columns, 5 rows
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(g.WhereY(), 1);
  g.GotoXY(20, 5);
  EXPECT_EQ(g.WhereX(), 20);
  EXPECT_EQ(g.WhereY(), 5);
  g.Write("x");  // the bottom-right cell of the window: wraps and scrolls
  EXPECT_EQ(g.At(30, 9).ch, 'x');
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(g.WhereY(), 5);

  g.GotoXY(3, 2);
  const struct { int x, y; } outside[] = {{0, 1}, {1, 0}, {21, 1}, {1, 6}, {-5, 2}, {100, 100}};
  for (auto p : outside) {
    g.GotoXY(p.x, p.y);
    EXPECT_EQ(g.WhereX(), 3) << p.x << "," << p.y;
    EXPECT_EQ(g.WhereY(), 2) << p.x << "," << p.y;
  }
}

TEST(ConsoleGrid, BadWindowsLeaveTheWindowAlone) {
  ConsoleGrid g;
  g.SetWindow(1, 1, 80, 24);
  g.GotoXY(5, 5);
  const int bad[][4] = {
      {0, 1, 80, 24}, {1, 1, 81, 24}, {1, 1, 80, 26}, {10, 1, 9, 24}, {1, 10, 80, 9}};
  for (auto& w : bad) {
    g.SetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(g.WindowBottom(), 24);
    EXPECT_EQ(g.WindowLeft(), 1);
    EXPECT_EQ(g.WhereX(), 5);
  }
}

TEST(ConsoleGrid, ControlCharacters) {
  ConsoleGrid g;
  g.SetWindow(5, 3, 40, 10);
  g.Write("abc\b\bX");  // BS moves back without erasing
  EXPECT_EQ(Text(g, 3, 5), "aXc");
  EXPECT_EQ(g.WhereX(), 3);
  g.Write("\r");
  EXPECT_EQ(g.WhereX(), 1);
  g.Write("\b\b");  // never past the window's left edge
  EXPECT_EQ(g.WhereX(), 1);
  g.Write("\r\b");
  EXPECT_EQ(g.WhereX(), 1);
  g.GotoXY(4, 1);
  g.Write("\n");  // LF goes down and keeps the column
  EXPECT_EQ(g.WhereX(), 4);
  EXPECT_EQ(g.WhereY(), 2);
  g.Write("\a\a");  // BEL counts a bell and draws nothing
  EXPECT_EQ(g.BellCount(), 2);
  EXPECT_EQ(g.WhereX(), 4);
  EXPECT_EQ(Text(g, 4), "");
  g.WriteLine("hi");
  EXPECT_EQ(Text(g, 4, 8), "hi");
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(g.WhereY(), 3);
  // Other control bytes are drawn as characters.
  g.Write(std::string("\x01\x1b\x7f", 3));
  EXPECT_EQ(g.At(5, 5).ch, 0x01);
  EXPECT_EQ(g.At(6, 5).ch, 0x1b);
  EXPECT_EQ(g.At(7, 5).ch, 0x7f);
}

TEST(ConsoleGrid, WrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
  ConsoleGrid g;
  g.PutCell(1, 1, 'T', 0x1F);   // above the window
  g.PutCell(1, 25, 'S', 0x70);  // the status line
  g.PutCell(50, 5, 'R', 0x07);  // right of the window
  g.SetWindow(1, 2, 10, 4);
  g.Write("0123456789AB");
  EXPECT_EQ(Text(g, 2), "0123456789");
  EXPECT_EQ(Text(g, 3), "AB");
  EXPECT_EQ(g.WhereX(), 3);
  g.Write("\r\n\r\nlast");  // row 4 is the bottom: this LF scrolls
  g.SetTextAttr(0x1E);
  g.Write("\r\n");
  EXPECT_EQ(Text(g, 2), "");  // "AB" scrolled out of the window's top
  EXPECT_EQ(Text(g, 3), "last");
  EXPECT_EQ(Text(g, 4), "");
  EXPECT_EQ(g.At(1, 4).attr, 0x1E);  // the new row takes the current attribute
  EXPECT_EQ(g.At(1, 1).ch, 'T');
  EXPECT_EQ(g.At(1, 25).ch, 'S');
  EXPECT_EQ(g.At(50, 5).ch, 'R');

  // Writing the bottom-right cell of the window wraps and scrolls at once.
  g.GotoXY(1, 3);
  g.Write("abcdefghij");
  EXPECT_EQ(g.WhereY(), 3);
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(Text(g, 3), "abcdefghij");
  EXPECT_EQ(Text(g, 4), "");
}

TEST(ConsoleGrid, FullScreenWindowScrollsUpToRow25) {
  ConsoleGrid g;
  for (int i = 1; i <= 25; ++i) g.WriteLine("line " + std::to_string(i));
  EXPECT_EQ(Text(g, 1), "line 2");
  EXPECT_EQ(Text(g, 24), "line 25");
  EXPECT_EQ(Text(g, 25), "");
  EXPECT_EQ(g.WhereY(), 25);
}

TEST(ConsoleGrid, ClearingUsesTheCurrentAttributeInsideTheWindow) {
  ConsoleGrid g;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) g.PutCell(c, r, '#', 0x07);
  g.SetWindow(3, 2, 6, 3);
  g.TextBackground(1);
  g.TextColor(14);
  g.GotoXY(2, 2);
  g.ClrEol();
  EXPECT_EQ(g.RowText(3).substr(0, 8), "###   ##");
  EXPECT_EQ(g.At(4, 3).attr, 0x1E);
  EXPECT_EQ(g.WhereX(), 2);  // ClrEol leaves the cursor
  g.ClrScr();
  EXPECT_EQ(g.RowText(1).substr(0, 8), "########");
  EXPECT_EQ(g.RowText(2).substr(0, 8), "##    ##");
  EXPECT_EQ(g.RowText(3).substr(0, 8), "##    ##");
  EXPECT_EQ(g.RowText(4).substr(0, 8), "########");
  EXPECT_EQ(g.WhereX(), 1);
  EXPECT_EQ(g.WhereY(), 1);
}

TEST(ConsoleGrid, TextColorAndBackgroundAsTheDosConsole) {
  ConsoleGrid g;
  g.SetTextAttr(0x47);
  g.TextColor(12);
  EXPECT_EQ(g.TextAttr(), 0x4C);
  g.TextColor(2 + 128);  // blink
  EXPECT_EQ(g.TextAttr(), 0xC2);
  g.TextColor(9);  // a colour without blink clears it
  EXPECT_EQ(g.TextAttr(), 0x49);
  g.TextColor(16 + 3);  // 16 and up count as blink
  EXPECT_EQ(g.TextAttr(), 0xC3);
  g.TextBackground(9);  // backgrounds take 0-7
  EXPECT_EQ(g.TextAttr(), 0x93);
  g.Write("z");
  EXPECT_EQ(g.At(1, 1).attr, 0x93);
}

TEST(ConsoleGrid, PutCellWritesRow25WithoutMovingTheCursor) {
  ConsoleGrid g;
  g.SetWindow(1, 1, 80, 24);
  g.GotoXY(7, 3);
  g.PutCell(80, 25, 'E', 0x70);
  g.PutCell(81, 25, 'X', 0x70);  // beyond the row: not written
  g.PutCell(0, 25, 'X', 0x70);
  g.PutCell(1, 26, 'X', 0x70);
  EXPECT_EQ(g.At(80, 25).ch, 'E');
  EXPECT_EQ(g.At(80, 25).attr, 0x70);
  EXPECT_EQ(g.At(1, 25).ch, ' ');
  EXPECT_EQ(g.WhereX(), 7);
  EXPECT_EQ(g.WhereY(), 3);
  // Text output in a window of rows 1-24 never reaches row 25.
  for (int i = 0; i < 30; ++i) g.WriteLine("scrolling");
  EXPECT_EQ(g.At(80, 25).ch, 'E');
  EXPECT_EQ(Text(g, 25), std::string(79, ' ') + "E");
}

TEST(ConsoleGrid, ChangeCountMovesOnEveryChange) {
  ConsoleGrid g;
  auto before = g.ChangeCount();
  g.Write("a");
  EXPECT_GT(g.ChangeCount(), before);
  before = g.ChangeCount();
  g.GotoXY(10, 10);
  EXPECT_GT(g.ChangeCount(), before);
  before = g.ChangeCount();
  g.PutCell(1, 25, 'x', 0x70);
  EXPECT_GT(g.ChangeCount(), before);
}

// The line echo copies each finished console line to standard output.
}  // namespace
