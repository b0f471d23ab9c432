// Which rows of the 80 x 25 screen a terminal of another size shows.
#include "grid/screen_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using grid::ScreenFit;

// The screen rows on the terminal's lines, top to bottom.
std::vector<int> Shown(const ScreenFit& fit) {
  std::vector<int> rows;
  for (int line = 1; line <= fit.Lines(); ++line) rows.push_back(fit.RowOnLine(line));
  return rows;
}

std::vector<int> Rows(int from, int to, std::vector<int> then = {}) {
  std::vector<int> rows;
  for (int r = from; r <= to; ++r) rows.push_back(r);
  rows.insert(rows.end(), then.begin(), then.end());
  return rows;
}

TEST(ScreenFit, ATallEnoughTerminalShowsEveryRowInItsPlace) {
  for (int lines : {25, 26, 60}) {
    ScreenFit fit;
    fit.Fit(lines, 132, 24, 24);
    EXPECT_EQ(Shown(fit), Rows(1, 25)) << lines;
    EXPECT_EQ(fit.Columns(), 80);
    EXPECT_EQ(fit.LineOfRow(25), 25);
  }
}

TEST(ScreenFit, AShortTerminalKeepsTheStatusLineLastAndTheCursorsRowInView) {
  ScreenFit fit;
  // Each step: the cursor's row, then the rows the 24 lines show.
  struct Step {
    int cursorRow;
    int firstShown;
  } steps[] = {
      {1, 1},  {23, 1},  // inside the first 23 rows: nothing moves
      {24, 2},           // the bottom row of the window: one row up
      {10, 2}, {2, 2},   // back up, still in view: the picture stays
      {1, 1},
  };
  for (const Step& s : steps) {
    fit.Fit(24, 80, 24, s.cursorRow);
    EXPECT_EQ(Shown(fit), Rows(s.firstShown, s.firstShown + 22, {25})) << s.cursorRow;
    EXPECT_EQ(fit.LineOfRow(s.cursorRow), s.cursorRow - s.firstShown + 1);
  }
  EXPECT_EQ(fit.LineOfRow(24), 0);  // not shown at the last step
  EXPECT_EQ(fit.LineOfRow(25), 24);
}

TEST(ScreenFit, SizesAndWindows) {
  struct Case {
    int lines, columns, windowBottom, cursorRow;
    std::vector<int> shown;
    int columnsShown;
  } cases[] = {
      {10, 40, 24, 13, Rows(5, 13, {25}), 40},  // a small terminal: the cursor's row last
      {3, 80, 24, 24, {23, 24, 25}, 80},
      {1, 80, 24, 7, {7}, 80},  // one line: the cursor's row, not the status line
      {0, 0, 24, 7, {}, 0},
      {24, 80, 25, 25, Rows(2, 25), 80},  // a window over all 25 rows pins nothing
      {24, 80, 20, 20, Rows(2, 20, {21, 22, 23, 24, 25}), 80},  // rows below the window stay
  };
  for (const Case& c : cases) {
    ScreenFit fit;
    fit.Fit(c.lines, c.columns, c.windowBottom, c.cursorRow);
    EXPECT_EQ(Shown(fit), c.shown) << c.lines << " lines, cursor on " << c.cursorRow;
    EXPECT_EQ(fit.Columns(), c.columnsShown);
  }
}

TEST(ScreenFit, TellsWhenTheTerminalShowsOtherRows) {
  ScreenFit fit;
  EXPECT_TRUE(fit.Fit(24, 80, 24, 1));
  EXPECT_FALSE(fit.Fit(24, 80, 24, 23));
  EXPECT_TRUE(fit.Fit(24, 80, 24, 24));
  EXPECT_FALSE(fit.Fit(24, 80, 24, 24));
  EXPECT_TRUE(fit.Fit(24, 60, 24, 24));  // narrower
  EXPECT_TRUE(fit.Fit(30, 60, 24, 24));  // taller: every row in its place again
  EXPECT_EQ(Shown(fit), Rows(1, 25));
}

}  // namespace
