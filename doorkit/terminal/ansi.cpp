#include "doorkit/terminal/ansi.h"

#include <array>
#include <cstdint>
#include <string>

#include "text/text.h"

namespace kit {

namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour digit (0-7) to PC colour.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Numbers inside a sequence are 16-bit; a part that is no number counts as 0.
int Number(std::string_view s) {
  return text::ParseNumberAs<std::int16_t>(s).value_or(0);
}

// The parameters of an "a;b" sequence: both numbers when a ";" is there,
// else the one number as `first` and `both` false.
struct ParamPair {
  int first = 0;
  int second = 0;
  bool both = false;
};

ParamPair SplitPair(std::string_view p) {
  const std::size_t semi = p.find(';');
  if (semi == std::string_view::npos) return {Number(p), 0, false};
  return {Number(p.substr(0, semi)), Number(p.substr(semi + 1)), true};
}

bool IsFinal(std::uint8_t c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'J':
    case 'K':
    case 'f':
    case 'm':
    case 'n':
    case 'r':
    case 's':
    case 'u':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Moves the cursor; a position outside the window (or the screen) leaves it.
void AnsiInterpreter::MoveTo(int column, int row) {
  if (column < 1 || row < 1 || column > grid::kScreenColumns || row > grid::kScreenRows) return;
  grid_.GotoXY(column, row);
}

void AnsiInterpreter::SaveCursor() {
  savedColumn = static_cast<std::uint8_t>(grid_.WhereX());
  savedRow = static_cast<std::uint8_t>(grid_.WhereY());
}

void AnsiInterpreter::RestoreCursor() {
  MoveTo(savedColumn, savedRow);
}

// Clears absolute rows top..bottom on a black background, then leaves the
// window at rows 2-25 with the cursor at the saved position counted from
// there. When there is no row to clear (the cursor already on the first or
// last row of the region) nothing is cleared: handing the console an empty
// window would leave the old one standing and wipe all of it.
void AnsiInterpreter::ClearRowsAndKeepLowerWindow(int top, int bottom) {
  SaveCursor();
  if (top >= 1 && top <= bottom && bottom <= grid::kScreenRows) {
    grid_.SetWindow(1, top, grid::kScreenColumns, bottom);
    grid_.TextBackground(0);
    grid_.ClrScr();
  } else {
    grid_.TextBackground(0);
  }
  grid_.SetWindow(1, 2, grid::kScreenColumns, grid::kScreenRows);
  RestoreCursor();
}

void AnsiInterpreter::Position(std::string_view p) {
  const ParamPair pair = SplitPair(p);
  int row = pair.first;
  int column = pair.both ? pair.second : 1;
  if (row < 1) row = 1;
  if (column < 1) column = 1;
  if (column > grid::kScreenColumns) column = 0;
  if (row > grid::kScreenRows) row = 0;
  MoveTo(column, row);
}

void AnsiInterpreter::Clear(std::string_view p) {
  switch (Number(p)) {
    case 0:  // from the row below the cursor to the bottom of the screen
      ClearRowsAndKeepLowerWindow(grid_.WhereY() + 1, grid::kScreenRows);
      break;
    case 1:  // from row 2 to the cursor's row
      ClearRowsAndKeepLowerWindow(2, grid_.WhereY());
      break;
    case 2:
      grid_.ClrScr();
      break;
    default:
      break;
  }
}

void AnsiInterpreter::Window(std::string_view p) {
  // A lone number is the bottom row.
  const ParamPair pair = SplitPair(p);
  const int top = pair.both ? pair.first : 0;
  const int bottom = pair.both ? pair.second : pair.first;
  // The console refuses bounds outside the screen or reversed.
  grid_.SetWindow(1, top + 1, grid::kScreenColumns, bottom + 1);
}

void AnsiInterpreter::Report() {
  // Column first, then row. In a local session the answer goes nowhere.
  answer_.Answer("\x1b[" + text::IntToText(grid_.WhereX()) + ";" + text::IntToText(grid_.WhereY()) +
                 "R");
}

void AnsiInterpreter::ApplyColour(int value) {
  switch (value) {
    case 0:
      bold = 0;
      background = 0;
      foreground = 7;
      break;
    case 1:
      bold = 1;
      break;
    case 2:
      bold = 0;
      break;
    case 4:
      foreground = 1;
      bold = 0;
      break;
    case 7:
      background = 7;
      if (foreground == 7) foreground = 0;
      break;
    default:
      if (value >= 30 && value <= 37)
        foreground = kPcColour[static_cast<std::size_t>(value - 30)];
      else if (value >= 40 && value <= 47)
        background = kPcColour[static_cast<std::size_t>(value - 40)];
      break;
  }
}

// The colour command. The interpreter keeps four parameter slots; a sequence may
// carry more (ANSI screens often send a reset, bold, foreground, background
// and blink at once), and every parameter is applied in order, the first four
// also kept in the slots.
void AnsiInterpreter::Colours(std::string_view p) {
  params = {0, 0, 0, 0};
  int count = 1;
  for (char c : p)
    if (c == ';') ++count;
  paramCount = static_cast<std::int16_t>(count);
  for (int i = 0; i < count; ++i) {
    std::size_t semi = p.find(';');
    int value = Number(p.substr(0, semi));
    p = semi == std::string_view::npos ? std::string_view{} : p.substr(semi + 1);
    if (i < 4) params[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(value);
    ApplyColour(value);
  }
  // Bold stays in the foreground itself, so a later "2" does not dim a colour
  // already chosen.
  if (bold) foreground |= 8;
  grid_.TextColor(foreground);
  grid_.TextBackground(background);
}

void AnsiInterpreter::Execute(std::uint8_t final, std::string_view p) {
  int n = Number(p);
  if (n < 1) n = 1;
  const int x = grid_.WhereX();
  const int y = grid_.WhereY();
  switch (final) {
    case 'A':
      MoveTo(x, y - n);
      break;
    case 'B':
      MoveTo(x, y + n);
      break;
    case 'C':
      MoveTo(x + n, y);
      break;
    case 'D':
      if (x - n >= 1) MoveTo(x - n, y);
      break;
    case 'H':
    case 'f':
      Position(p);
      break;
    case 'J':
      Clear(p);
      break;
    case 'K':
      grid_.ClrEol();
      break;
    case 'm':
      Colours(p);
      break;
    case 'n':
      Report();
      break;
    case 'r':
      Window(p);
      break;
    case 's':
      SaveCursor();
      break;
    case 'u':
      RestoreCursor();
      break;
    default:
      break;
  }
}

void AnsiInterpreter::Normal(std::uint8_t c) {
  switch (c) {
    case kEsc:
      escapeSeen = 1;
      break;
    case '\t':
      // At least one blank, then on to the next column that is a multiple of 8.
      do {
        grid_.WriteChar(' ');
      } while (grid_.WhereX() % 8 != 0);
      break;
    case '\f':
      grid_.ClrScr();
      break;
    default:
      grid_.WriteChar(c);
      break;
  }
}

// The byte after ESC. A byte outside the escape table is not drawn and ends
// the escape: the text after it is drawn normally.
void AnsiInterpreter::Escape(std::uint8_t c) {
  escapeSeen = 0;
  const int x = grid_.WhereX();
  const int y = grid_.WhereY();
  switch (c) {
    case '[':
      escapeSeen = 1;
      sequenceOpen = 1;
      paramText.length = 0;
      break;
    case '7':
      SaveCursor();
      savedAttribute = grid_.TextAttr();
      break;
    case '8':
      RestoreCursor();
      grid_.SetTextAttr(savedAttribute);
      break;
    case 'A':
      MoveTo(x, y - 1);
      break;
    case 'B':
      MoveTo(x, y + 1);
      break;
    case 'C':
      MoveTo(x + 1, y);
      break;
    case 'H':
      MoveTo(1, 1);
      break;
    case 'K':
      grid_.ClrEol();
      break;
    default:
      break;
  }
}

void AnsiInterpreter::Sequence(std::uint8_t c) {
  text::CountedString<255>& p = paramText;
  // The parameter text keeps its first 255 bytes.
  if (p.length < p.kCapacity) p.text[p.length++] = static_cast<char>(c);
  if (!IsFinal(c)) return;
  // The final letter comes off the end again; on a full text that takes the
  // last kept byte in its place.
  if (p.length > 0) --p.length;
  std::string text = p.Str();
  escapeSeen = 0;
  sequenceOpen = 0;
  p.length = 0;
  Execute(c, text);
}

}  // namespace kit
