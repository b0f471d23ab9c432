// The terminal view: draws the console grid full-screen on the terminal the
// program runs in (ncursesw), CP437 shown as the matching Unicode glyphs, in 16
// colours, with the cursor where the grid has it. A terminal smaller than the
// grid shows the part that fits (screen_fit.h), and one that changes its size
// is drawn anew at the next refresh. Drawing is coalesced: the
// terminal is brought up to date by Refresh, which the waits call before they
// block, not per byte.
#pragma once

#include <array>
#include <cstdint>

#include "grid/console_grid.h"
#include "grid/screen_fit.h"

struct screen;  // ncurses' SCREEN

namespace platform {

class TerminalView final {
 public:
  explicit TerminalView(const grid::ConsoleGrid& grid) : grid_(grid) {}
  ~TerminalView() { Stop(); }
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Starts the view on standard input/output when both are a terminal; returns
  // whether it runs. Install the signal handlers (program.h) first.
  bool Start();
  bool Active() const { return active_; }
  // Draws what changed in the grid since the last refresh.
  void Refresh();
  // Restores the terminal (safe to call when the view never ran, and more than
  // once). What the grid shows is left readable in the terminal afterwards.
  void Stop();
  // Sounds the terminal bell (only while the view runs).
  void Ring();
  // Shows the terminal's normal cursor (only while the view runs).
  void ShowNormalCursor();

 private:
  short PairOf(int fg, int bg) const;
  void SetUpColours();
  void DrawCell(int column, int row, const grid::Cell& cell) const;
  std::string PlainScreen() const;

  const grid::ConsoleGrid& grid_;
  struct screen* view_ = nullptr;
  bool active_ = false;
  bool utf8_ = false;
  bool colour_ = false;
  bool colours16_ = false;  // 16 foregrounds as their own colours, else bold for the bright ones
  bool altScreen_ = false;  // the terminal switches to a screen of its own for the view
  grid::ScreenFit fit_;     // which rows and columns of the grid the terminal shows
  std::array<grid::Cell, grid::kScreenColumns * grid::kScreenRows> shadow_{};
  bool shadowValid_ = false;
  std::uint64_t drawnChanges_ = 0;
  int drawnLines_ = 0, drawnCols_ = 0;
};

}  // namespace platform
