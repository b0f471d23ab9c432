/*
 * Keeps a text screen as a grid of character and attribute cells, with a cursor confined to a
 * window. Written bytes go through WriteChar, which stores a cell or acts on a control byte; a
 * full row or a line feed leads to LineFeed, which scrolls at the window's bottom. The cursor is
 * held in screen coordinates, while GotoXY takes window ones. Calls that alter cells or cursor
 * raise a shared change count.
 */
#include "grid/console_grid.h"

#include <algorithm>
#include <cstddef>

namespace grid {

void ConsoleGrid::Reset() {
  for (auto& c : cells_) c = Cell{};
  left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  column_ = 1, row_ = 1;
  attr_ = 0x07;
  bells_ = 0;
  // Raised, not zeroed, so a count noted before the reset still differs afterwards.
  ++changes_;
  echoPending_ = false;
}

void ConsoleGrid::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  left_ = left, top_ = top, right_ = right, bottom_ = bottom;
  column_ = left_, row_ = top_;
  ++changes_;
}

void ConsoleGrid::GotoXY(int column, int row) {
  int c = left_ + column - 1;
  int r = top_ + row - 1;
  // A target outside the window leaves the cursor where it was; with left_ 11, column 5 means
  // screen column 15.
  if (column < 1 || row < 1 || c > right_ || r > bottom_) return;
  column_ = c, row_ = r;
  ++changes_;
}

void ConsoleGrid::TextColor(int colour) {
  // Any bit above the low four sets bit 7: attribute 0x17 with colour 0x8E gives 0x9E.
  attr_ =
      static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F) | ((colour & 0xF0) ? 0x80 : 0));
}

void ConsoleGrid::TextBackground(int colour) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void ConsoleGrid::ScrollUp() {
  // The window's part of a row is one run of cells: each moves up as a whole.
  const auto width = static_cast<std::ptrdiff_t>(right_ - left_ + 1);
  const auto at = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(Index(left_, row));
  };
  // Top to bottom, so each row is copied before it is overwritten; a one-row window is only
  // blanked.
  for (int r = top_; r < bottom_; ++r) std::copy(at(r + 1), at(r + 1) + width, at(r));
  std::fill(at(bottom_), at(bottom_) + width, Cell{' ', attr_});
  ++changes_;
}

void ConsoleGrid::EchoRow(int row) {
  if (echo_ != LineEcho::kStdout) return;
  std::string line = RowText(row);
  std::size_t end = line.find_last_not_of(' ');
  line = end == std::string::npos ? std::string() : line.substr(0, end + 1);
  if (events_ != nullptr) events_->EchoLine(line);
  echoPending_ = false;
}

void ConsoleGrid::FlushEchoLine() {
  if (echoPending_) EchoRow(row_);
}

void ConsoleGrid::LineFeed() {
  // Echoed first, because a scroll would move the row's text away from row_.
  EchoRow(row_);
  if (row_ < bottom_)
    ++row_;
  else
    ScrollUp();
}

void ConsoleGrid::WriteChar(std::uint8_t c) {
  if (events_ != nullptr) events_->BeforeWrite();
  switch (c) {
    case 7:
      ++bells_;
      if (events_ != nullptr) events_->Ring();
      break;
    case 8:
      if (column_ > left_) --column_;
      break;
    case 13:
      column_ = left_;
      break;
    case 10:
      LineFeed();
      break;
    default:
      cells_[Index(column_, row_)] = Cell{c, attr_};
      echoPending_ = true;
      if (column_ < right_) {
        ++column_;
      } else {
        // The wrap happens at once, so WriteLine with text that exactly fills the row moves down
        // two rows.
        column_ = left_;
        LineFeed();
      }
      break;
  }
  ++changes_;
}

void ConsoleGrid::Write(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<std::uint8_t>(ch));
}

void ConsoleGrid::WriteLine(std::string_view text) {
  Write(text);
  WriteChar(13);
  WriteChar(10);
}

void ConsoleGrid::ClrScr() {
  for (int r = top_; r <= bottom_; ++r)
    for (int c = left_; c <= right_; ++c) cells_[Index(c, r)] = Cell{' ', attr_};
  column_ = left_, row_ = top_;
  ++changes_;
}

void ConsoleGrid::ClrEol() {
  for (int c = column_; c <= right_; ++c) cells_[Index(c, row_)] = Cell{' ', attr_};
  ++changes_;
}

// Takes screen coordinates, ignoring the window, and leaves cursor and pending echo alone.
void ConsoleGrid::PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  cells_[Index(column, row)] = Cell{ch, attr};
  ++changes_;
}

std::string ConsoleGrid::RowText(int row) const {
  std::string s;
  s.reserve(kScreenColumns);
  for (int c = 1; c <= kScreenColumns; ++c)
    s.push_back(static_cast<char>(cells_[Index(c, row)].ch));
  return s;
}

}  // namespace grid
