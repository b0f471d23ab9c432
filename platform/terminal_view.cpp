// The terminal view: the console grid drawn with ncursesw.
//
// The program reads its keys from standard input itself (TerminalKeyboard), so
// ncurses is used for output only; it is started after the program's signal
// handlers are installed, so it leaves SIGINT and SIGTERM to them. A refresh
// draws only the cells that differ from what was drawn last. At the end the
// terminal gets its modes back and the final messages stay readable after the
// program is gone: a terminal with an alternate screen takes the view's screen
// away when the view ends, so the last screen is printed again as plain text.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal_view.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/program.h"
#include "text/cp437.h"

namespace platform {

namespace {

// PC colour numbers 0-7 as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool CodesetIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Only the character type is taken from the environment: the other
// categories (numbers in particular) stay "C" for the program's own output.
bool ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (!CodesetIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  return CodesetIsUtf8();
}

}  // namespace

short TerminalView::PairOf(int fg, int bg) const {
  if (colours16_) return static_cast<short>(1 + bg * 16 + fg);
  // Eight colours: pair 0 is light grey on black (see assume_default_colors).
  return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void TerminalView::SetUpColours() {
  colour_ = has_colors() && start_color() == OK;
  if (!colour_) return;
  colours16_ = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
  if (colours16_) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(PairOf(fg, bg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  kCursesColour[bg]);
  } else {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (PairOf(fg, bg) != 0) init_pair(PairOf(fg, bg), kCursesColour[fg], kCursesColour[bg]);
  }
}

void TerminalView::DrawCell(int column, int row, const grid::Cell& cell) const {
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (colour_) {
    pair = PairOf(fg, bg);
    if (!colours16_ && (fg & 8)) attrs |= A_BOLD;
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  if (utf8_) {
    wchar_t wch[2] = {static_cast<wchar_t>(text::Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, wch, attrs, pair, nullptr);
    mvadd_wch(row - 1, column - 1, &cc);
  } else {
    const auto ch = static_cast<chtype>(text::Cp437AsciiStandIn(cell.ch));
    mvaddch(row - 1, column - 1, ch | attrs | COLOR_PAIR(pair));
  }
}

// What the terminal showed last, as UTF-8 text to print after the view's own
// screen is gone: the rows in the order the terminal showed them, each cut to
// the terminal's width, trailing blanks and blank rows at the end left out,
// and no more lines than leave the terminal's last line for what follows (so
// nothing of it scrolls away).
std::string TerminalView::PlainScreen() const {
  std::vector<std::string> lines;
  for (int line = 1; line <= fit_.Lines(); ++line) {
    const std::string row = grid_.RowText(fit_.RowOnLine(line));
    std::string text;
    const std::size_t end = row.find_last_not_of(' ');
    if (end != std::string::npos) {
      const std::size_t width = std::min(end + 1, static_cast<std::size_t>(fit_.Columns()));
      for (std::size_t i = 0; i < width; ++i) {
        auto c = static_cast<unsigned char>(row[i]);
        if (utf8_)
          text += text::Cp437Glyph(c);
        else
          text += text::Cp437AsciiStandIn(c);
      }
    }
    lines.push_back(std::move(text));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::size_t room = static_cast<std::size_t>(std::max(drawnLines_ - 1, 1));
  const std::size_t from = lines.size() > room ? lines.size() - room : 0;
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) text.append(lines[i]).push_back('\n');
  return text;
}

bool TerminalView::Start() {
  if (active_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  utf8_ = ChooseUtf8Locale();
  std::fflush(stdout);
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') term = "xterm";
  // ncurses puts its own handlers where it finds the default ones; the
  // program's handlers (or their absence) stay as they were.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  struct sigaction saved[std::size(kSignals)];
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
  // The modes before the view, for the program's crash restore.
  termios modes{};
  const bool haveModes = tcgetattr(STDIN_FILENO, &modes) == 0;
  view_ = newterm(term, stdout, stdin);
  if (view_ == nullptr) view_ = newterm("xterm", stdout, stdin);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  if (view_ == nullptr) return false;
  set_term(view_);
  // Keys typed ahead must not cut a screen update short: the program reads
  // them itself and refreshes only when the grid changes.
  typeahead(-1);
  const char* smcup = tigetstr(const_cast<char*>("smcup"));
  altScreen_ = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0';
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  meta(stdscr, TRUE);
  SetUpColours();
  curs_set(1);
  erase();
  active_ = true;
  if (haveModes) ArmTerminalRestore(STDIN_FILENO, STDOUT_FILENO, modes);
  shadowValid_ = false;
  Refresh();
  return true;
}

void TerminalView::Refresh() {
  if (!active_) return;
  const grid::ConsoleGrid& grid = grid_;
  // A terminal that changed its size is followed at once, whether or not
  // curses has noticed yet.
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
  const int cursorRow = grid.CursorRow();
  const bool moved = fit_.Fit(LINES, COLS, grid.WindowBottom(), cursorRow);
  const bool resized = LINES != drawnLines_ || COLS != drawnCols_;
  if (shadowValid_ && !resized && !moved && grid.ChangeCount() == drawnChanges_) return;
  if (resized || moved) {
    erase();
    if (resized) clearok(stdscr, TRUE);
    shadowValid_ = false;
  }
  for (int line = 1; line <= fit_.Lines(); ++line) {
    const int r = fit_.RowOnLine(line);
    for (int c = 1; c <= fit_.Columns(); ++c) {
      const grid::Cell& cell = grid.At(c, r);
      grid::Cell& drawn =
          shadow_[static_cast<std::size_t>((r - 1) * grid::kScreenColumns + (c - 1))];
      if (shadowValid_ && drawn.ch == cell.ch && drawn.attr == cell.attr) continue;
      drawn = cell;
      DrawCell(c, line, cell);
    }
  }
  const int cursorColumn = grid.CursorColumn();
  const int cursorLine = fit_.LineOfRow(cursorRow);
  if (cursorLine > 0 && fit_.Columns() > 0)
    move(cursorLine - 1, std::min(cursorColumn, fit_.Columns()) - 1);
  refresh();
  shadowValid_ = true;
  drawnChanges_ = grid.ChangeCount();
  drawnLines_ = LINES;
  drawnCols_ = COLS;
}

void TerminalView::Stop() {
  if (!active_) return;
  // The rows to print again are those around where the cursor is now.
  fit_.Fit(drawnLines_, drawnCols_, grid_.WindowBottom(), grid_.CursorRow());
  active_ = false;
  DisarmTerminalRestore();
  endwin();
  delscreen(view_);
  view_ = nullptr;
  shadowValid_ = false;
  // Leaving the view's own screen takes the last screen away: it is printed
  // again as text. Without such a screen it stays on the terminal as drawn.
  if (altScreen_) WriteAll(STDOUT_FILENO, PlainScreen());
  drawnLines_ = drawnCols_ = 0;
}

void TerminalView::Ring() {
  if (active_) beep();
}

void TerminalView::ShowNormalCursor() {
  if (active_) {
    curs_set(1);
    refresh();
  }
}

}  // namespace platform
