#include "grid/screen_fit.h"

#include <algorithm>

#include "grid/console_grid.h"

namespace grid {

bool ScreenFit::Fit(int lines, int columns, int windowBottom, int cursorRow) {
  const int oldLines = lines_, oldColumns = columns_, oldFirst = firstShown_;
  const int oldWindowLines = windowLines_;
  lines_ = std::clamp(lines, 0, kScreenRows);
  columns_ = std::clamp(columns, 0, kScreenColumns);
  const int bottom = std::clamp(windowBottom, 1, kScreenRows);
  // The rows below the window keep the last lines, as many as leave the
  // window at least one.
  const int pinned = std::min(kScreenRows - bottom, std::max(lines_ - 1, 0));
  pinnedFrom_ = kScreenRows - pinned + 1;
  windowLines_ = lines_ - pinned;
  // The window's part: rows 1 to `bottom`, scrolled only to keep the cursor in view.
  const int lastFirst = std::max(bottom - windowLines_ + 1, 1);
  const int cursor = std::clamp(cursorRow, 1, bottom);
  if (cursor < firstShown_) firstShown_ = cursor;
  if (windowLines_ > 0 && cursor > firstShown_ + windowLines_ - 1)
    firstShown_ = cursor - windowLines_ + 1;
  firstShown_ = std::clamp(firstShown_, 1, lastFirst);
  return lines_ != oldLines || columns_ != oldColumns || firstShown_ != oldFirst ||
         windowLines_ != oldWindowLines;
}

int ScreenFit::RowOnLine(int line) const {
  if (line <= windowLines_) return firstShown_ + line - 1;
  return pinnedFrom_ + line - windowLines_ - 1;
}

int ScreenFit::LineOfRow(int row) const {
  if (row >= pinnedFrom_) return row <= kScreenRows ? windowLines_ + row - pinnedFrom_ + 1 : 0;
  if (row >= firstShown_ && row < firstShown_ + windowLines_) return row - firstShown_ + 1;
  return 0;
}

}  // namespace grid
