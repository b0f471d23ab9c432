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
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/cp437.h"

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

void WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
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

void TerminalView::DrawCell(int column, int row, const Cell& cell) const {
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
    wchar_t wch[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, wch, attrs, pair, nullptr);
    mvadd_wch(row - 1, column - 1, &cc);
  } else {
    chtype ch = (cell.ch >= 0x20 && cell.ch < 0x7F) ? cell.ch : (cell.ch == 0 ? ' ' : '?');
    mvaddch(row - 1, column - 1, ch | attrs | COLOR_PAIR(pair));
  }
}

// The grid's rows as UTF-8 text, trailing blanks and blank rows left out.
std::string TerminalView::PlainScreen() const {
  const ConsoleGrid& grid = grid_;
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    if (grid.RowText(r).find_first_not_of(' ') != std::string::npos) last = r;
  std::string text;
  for (int r = 1; r <= last; ++r) {
    std::string row = grid.RowText(r);
    std::size_t end = row.find_last_not_of(' ');
    if (end != std::string::npos) {
      for (std::size_t i = 0; i <= end; ++i) {
        auto c = static_cast<unsigned char>(row[i]);
        if (utf8_)
          text += Cp437Glyph(c);
        else
          text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : (c == 0 ? ' ' : '?');
      }
    }
    text += '\n';
  }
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
  shadowValid_ = false;
  Refresh();
  return true;
}

void TerminalView::Refresh() {
  if (!active_) return;
  const ConsoleGrid& grid = grid_;
  bool resized = LINES != drawnLines_ || COLS != drawnCols_;
  if (shadowValid_ && !resized && grid.ChangeCount() == drawnChanges_) return;
  if (resized) {
    erase();
    clearok(stdscr, TRUE);
    shadowValid_ = false;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& cell = grid.At(c, r);
      Cell& drawn = shadow_[static_cast<std::size_t>((r - 1) * kScreenColumns + (c - 1))];
      if (shadowValid_ && drawn.ch == cell.ch && drawn.attr == cell.attr) continue;
      drawn = cell;
      DrawCell(c, r, cell);
    }
  }
  move(grid.WindowTop() + grid.WhereY() - 2, grid.WindowLeft() + grid.WhereX() - 2);
  refresh();
  shadowValid_ = true;
  drawnChanges_ = grid.ChangeCount();
  drawnLines_ = LINES;
  drawnCols_ = COLS;
}

void TerminalView::Stop() {
  if (!active_) return;
  active_ = false;
  endwin();
  delscreen(view_);
  view_ = nullptr;
  shadowValid_ = false;
  drawnLines_ = drawnCols_ = 0;
  // Leaving the view's own screen takes the last screen away: it is printed
  // again as text. Without such a screen it stays on the terminal as drawn.
  if (altScreen_) WriteAll(STDOUT_FILENO, PlainScreen());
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
