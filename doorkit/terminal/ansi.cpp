// The local ANSI interpreter: a three-state machine (normal, escape, control
// sequence) kept in the session record, so that a sequence split over several
// writes is put together. It draws on the local console grid, which lives in
// memory; the terminal view redraws from the grid only when the program waits,
// so each byte costs no more than a cell write.
#include "doorkit/terminal/ansi.h"

#include <array>
#include <cstdint>
#include <string>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/output.h"
#include "platform/console.h"
#include "platform/text.h"

namespace kit {

namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour digit (0-7) to PC colour.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

platform::ConsoleGrid& Con() {
  return platform::Screen();
}

// Numbers inside a sequence are 16-bit; a part that is no number counts as 0.
int Number(std::string_view s) {
  return platform::ParseNumberAs<std::int16_t>(s).value_or(0);
}

// Moves the cursor; a position outside the window (or the screen) leaves it.
void MoveTo(int column, int row) {
  if (column < 1 || row < 1 || column > platform::kScreenColumns || row > platform::kScreenRows)
    return;
  Con().GotoXY(column, row);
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

void SaveCursor() {
  session.ansiSavedColumn = static_cast<std::uint8_t>(Con().WhereX());
  session.ansiSavedRow = static_cast<std::uint8_t>(Con().WhereY());
}

void RestoreCursor() {
  MoveTo(session.ansiSavedColumn, session.ansiSavedRow);
}

// Clears absolute rows top..bottom on a black background, then leaves the
// window at rows 2-25 with the cursor at the saved position counted from
// there. When there is no row to clear (the cursor already on the first or
// last row of the region) nothing is cleared: handing the console an empty
// window would leave the old one standing and wipe all of it.
void ClearRowsAndKeepLowerWindow(int top, int bottom) {
  SaveCursor();
  if (top >= 1 && top <= bottom && bottom <= platform::kScreenRows) {
    Con().SetWindow(1, top, platform::kScreenColumns, bottom);
    Con().TextBackground(0);
    Con().ClrScr();
  } else {
    Con().TextBackground(0);
  }
  Con().SetWindow(1, 2, platform::kScreenColumns, platform::kScreenRows);
  RestoreCursor();
}

void Position(std::string_view p) {
  int row, column;
  std::size_t semi = p.find(';');
  if (semi != std::string_view::npos) {
    row = Number(p.substr(0, semi));
    column = Number(p.substr(semi + 1));
  } else {
    row = Number(p);
    column = 1;
  }
  if (row < 1) row = 1;
  if (column < 1) column = 1;
  if (column > platform::kScreenColumns) column = 0;
  if (row > platform::kScreenRows) row = 0;
  MoveTo(column, row);
}

void Clear(std::string_view p) {
  switch (Number(p)) {
    case 0:  // from the row below the cursor to the bottom of the screen
      ClearRowsAndKeepLowerWindow(Con().WhereY() + 1, platform::kScreenRows);
      break;
    case 1:  // from row 2 to the cursor's row
      ClearRowsAndKeepLowerWindow(2, Con().WhereY());
      break;
    case 2:
      Con().ClrScr();
      break;
    default:
      break;
  }
}

void Window(std::string_view p) {
  int top, bottom;
  std::size_t semi = p.find(';');
  if (semi != std::string_view::npos) {
    top = Number(p.substr(0, semi));
    bottom = Number(p.substr(semi + 1));
  } else {
    top = 0;
    bottom = Number(p);
  }
  // The console refuses bounds outside the screen or reversed.
  Con().SetWindow(1, top + 1, platform::kScreenColumns, bottom + 1);
}

void Report() {
  // Column first, then row. In a local session the link operation does nothing.
  FossilWriteText("\x1b[" + IntToText(Con().WhereX()) + ";" + IntToText(Con().WhereY()) + "R");
}

void ApplyColour(int value) {
  auto& s = session;
  switch (value) {
    case 0:
      s.ansiBold = 0;
      s.ansiBackground = 0;
      s.ansiForeground = 7;
      break;
    case 1:
      s.ansiBold = 1;
      break;
    case 2:
      s.ansiBold = 0;
      break;
    case 4:
      s.ansiForeground = 1;
      s.ansiBold = 0;
      break;
    case 7:
      s.ansiBackground = 7;
      if (s.ansiForeground == 7) s.ansiForeground = 0;
      break;
    default:
      if (value >= 30 && value <= 37)
        s.ansiForeground = kPcColour[static_cast<std::size_t>(value - 30)];
      else if (value >= 40 && value <= 47)
        s.ansiBackground = kPcColour[static_cast<std::size_t>(value - 40)];
      break;
  }
}

// The colour command. The session keeps four parameter slots; a sequence may
// carry more (ANSI screens often send a reset, bold, foreground, background
// and blink at once), and every parameter is applied in order, the first four
// also kept in the slots.
void Colours(std::string_view p) {
  auto& s = session;
  s.ansiParams = {0, 0, 0, 0};
  int count = 1;
  for (char c : p)
    if (c == ';') ++count;
  s.ansiParamCount = static_cast<std::int16_t>(count);
  for (int i = 0; i < count; ++i) {
    std::size_t semi = p.find(';');
    int value = Number(p.substr(0, semi));
    p = semi == std::string_view::npos ? std::string_view{} : p.substr(semi + 1);
    if (i < 4) s.ansiParams[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(value);
    ApplyColour(value);
  }
  // Bold stays in the foreground itself, so a later "2" does not dim a colour
  // already chosen.
  if (s.ansiBold) s.ansiForeground |= 8;
  Con().TextColor(s.ansiForeground);
  Con().TextBackground(s.ansiBackground);
}

void Execute(std::uint8_t final, std::string_view p) {
  int n = Number(p);
  if (n < 1) n = 1;
  const int x = Con().WhereX();
  const int y = Con().WhereY();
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
      Con().ClrEol();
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

void Normal(std::uint8_t c) {
  switch (c) {
    case kEsc:
      session.ansiEscapeSeen = 1;
      break;
    case '\t':
      // At least one blank, then on to the next column that is a multiple of 8.
      do {
        Con().WriteChar(' ');
      } while (Con().WhereX() % 8 != 0);
      break;
    case '\f':
      Con().ClrScr();
      break;
    default:
      Con().WriteChar(c);
      break;
  }
}

// The byte after ESC. A byte outside the escape table is not drawn and ends
// the escape: the text after it is drawn normally.
void Escape(std::uint8_t c) {
  auto& s = session;
  s.ansiEscapeSeen = 0;
  const int x = Con().WhereX();
  const int y = Con().WhereY();
  switch (c) {
    case '[':
      s.ansiEscapeSeen = 1;
      s.ansiSequenceOpen = 1;
      s.ansiParamText.length = 0;
      break;
    case '7':
      SaveCursor();
      s.ansiSavedAttribute = Con().TextAttr();
      break;
    case '8':
      RestoreCursor();
      Con().SetTextAttr(s.ansiSavedAttribute);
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
      Con().ClrEol();
      break;
    default:
      break;
  }
}

void Sequence(std::uint8_t c) {
  auto& s = session;
  Text& p = s.ansiParamText;
  // The parameter text keeps its first 255 bytes.
  if (p.length < Text::kCapacity) p.text[p.length++] = static_cast<char>(c);
  if (!IsFinal(c)) return;
  // The final letter comes off the end again; on a full text that takes the
  // last kept byte in its place.
  if (p.length > 0) --p.length;
  std::string params = p.Str();
  s.ansiEscapeSeen = 0;
  s.ansiSequenceOpen = 0;
  p.length = 0;
  Execute(c, params);
}

}  // namespace

void AnsiPutChar(std::uint8_t c) {
  if (!session.ansiEscapeSeen)
    Normal(c);
  else if (!session.ansiSequenceOpen)
    Escape(c);
  else
    Sequence(c);
}

void AnsiWrite(std::string_view text) {
  for (char c : text) AnsiPutChar(static_cast<std::uint8_t>(c));
}

}  // namespace kit
