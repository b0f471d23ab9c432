// The local console's screen: the DOS colour text screen as an in-memory grid
// of 80 x 25 cells with a cursor, a current attribute and a text window.
// Everything the programs show locally is written here; the terminal view
// (terminal_view.h) draws it on the terminal when there is one to draw on, and
// tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace grid {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // foreground + 16 x background, blink in bit 7
};

// Where finished console lines are copied, besides the grid.
enum class LineEcho {
  kNone,    // the grid only (drawn by the terminal view, or kept in memory)
  kStdout,  // command-line output: each finished line goes to the events' EchoLine
};

// What the grid tells the system it is drawn for (the platform's console):
// a character about to be written (where a Ctrl-Break is noticed), a BEL to
// sound, a finished line to copy when the echo is on. A grid without events
// is plain memory.
class GridEvents {
 public:
  virtual void BeforeWrite() = 0;
  virtual void Ring() = 0;
  virtual void EchoLine(std::string_view line) = 0;

 protected:
  ~GridEvents() = default;
};

class ConsoleGrid {
 public:
  ConsoleGrid() { Reset(); }

  // Blank screen (light grey on black), full-screen window, cursor at 1,1.
  void Reset();

  // Window bounds are absolute screen positions (1-based, inclusive). Bounds
  // outside the screen or reversed leave the window as it is. A new window puts
  // the cursor at its top left.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

  // Cursor position relative to the window's top left (from 1).
  int WhereX() const { return column_ - left_ + 1; }
  int WhereY() const { return row_ - top_ + 1; }
  // The cursor's absolute screen position (from 1), for what draws the screen.
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // Moves the cursor inside the window; a position outside it is ignored.
  void GotoXY(int column, int row);

  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }
  // As the DOS console: the foreground keeps bits 0-3 and takes 16 and up as blink.
  void TextColor(int colour);
  void TextBackground(int colour);

  // Who hears of writes, bells and finished lines; none by default (not owned).
  void SetEvents(GridEvents* events) { events_ = events; }

  // Character output: BEL counts a bell (and rings it), BS moves one column back (not past
  // the window's left edge), CR returns to the window's left edge, LF moves
  // down one row, scrolling the window at its bottom. Every other byte is drawn
  // with the current attribute; the cursor then moves right and wraps to the
  // next row after the window's right edge.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t c);
  void WriteLine(std::string_view text = {});  // text, then CR LF

  void ClrScr();  // clears the window in the current attribute, cursor to top left
  void ClrEol();  // clears from the cursor to the window's right edge

  // Direct cell write at an absolute position (the status line on row 25);
  // the cursor and the window are not touched; cells beyond the row's end are
  // not written.
  void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr);

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  // Every cell, row by row from the top left.
  const std::array<Cell, kScreenColumns * kScreenRows>& Cells() const { return cells_; }
  // The characters of one screen row (80 bytes, code page 437).
  std::string RowText(int row) const;

  int BellCount() const { return bells_; }
  // Changes since start; the terminal view redraws when it moves.
  std::uint64_t ChangeCount() const { return changes_; }

  void SetLineEcho(LineEcho echo) { echo_ = echo; }
  LineEcho Echo() const { return echo_; }
  // Copies the row the cursor is on to the line echo when it holds text not yet
  // copied (used at program end so a last unfinished line is not lost).
  void FlushEchoLine();

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
  }
  void LineFeed();
  void ScrollUp();
  void EchoRow(int row);

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int column_ = 1, row_ = 1;  // absolute
  std::uint8_t attr_ = 0x07;
  int bells_ = 0;
  std::uint64_t changes_ = 0;
  LineEcho echo_ = LineEcho::kNone;
  bool echoPending_ = false;
  GridEvents* events_ = nullptr;
};

}  // namespace grid
