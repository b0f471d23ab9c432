// How the 80 x 25 console screen fits a terminal of another size.
//
// A terminal of 25 rows or more shows every row of the screen in its place. A
// shorter one keeps the rows below the text window (the door's status line on
// row 25) on its own last rows and shows above them as many rows of the
// window as fit: those around the cursor, moved only as far as needed to keep
// the cursor's row in view, so the picture stays still while the cursor moves
// inside it. A terminal narrower than 80 columns shows the columns that fit,
// from the first, and never wraps a row. Rows and columns past the screen's
// stay blank.
//
// The terminal view draws through this, and so can anything else that shows
// the screen on a terminal (the sysop console's viewer).
#pragma once

namespace grid {

class ScreenFit {
 public:
  // Fits the screen onto a terminal of `lines` x `columns` for a text window
  // that ends at row `windowBottom`, with the cursor on row `cursorRow` (both
  // screen rows, 1-based). Call it before every drawing: it keeps the rows
  // shown from the last call where it can. Returns whether any terminal line
  // now shows another screen row than before (the whole terminal needs
  // drawing again then).
  bool Fit(int lines, int columns, int windowBottom, int cursorRow);

  // The terminal lines and columns in use: at most 25 and 80.
  int Lines() const { return lines_; }
  int Columns() const { return columns_; }
  // The screen row shown on terminal line `line` (1 to Lines()).
  int RowOnLine(int line) const;
  // The terminal line showing screen row `row`, or 0 when it is not shown.
  int LineOfRow(int row) const;

 private:
  int lines_ = 0;
  int columns_ = 0;
  int firstShown_ = 1;   // the first screen row of the window's part
  int windowLines_ = 0;  // terminal lines given to the window's part
  int pinnedFrom_ = 26;  // the first screen row kept at the bottom
};

}  // namespace grid
