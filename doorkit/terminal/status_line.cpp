// The sysop's status line on row 25 of the local screen, which the caller
// never sees, and the sysop chat.
#include "doorkit/terminal/status_line.h"

#include <array>
#include <string>

#include "doorkit/session/fossil.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "doorkit/terminal/output.h"
#include "platform/console.h"
#include "platform/program.h"

namespace kit {

namespace {

constexpr int kStatusRow = 25;
constexpr int kDotColour = 3;  // cyan
constexpr char kDot = '\xFA';
constexpr int kTimeColumn = 73;

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr int kSysopColour = 9;    // light blue
constexpr int kCallerColour = 12;  // light red
constexpr int kWrapColumn = 79;
constexpr std::size_t kLongestWrappedWord = 20;

void StatusText(Kit& kit, int column, std::string_view text) {
  WriteDirect(kit, column, kStatusRow, text, kit.session.statusForeground,
              kit.session.statusBackground);
}

void StatusDot(Kit& kit, int column, std::string_view text) {
  WriteDirect(kit, column, kStatusRow, text, kDotColour, kit.session.statusBackground);
}

// The caller's screen as the console grid holds it when a chat starts: the
// text window's cells, the cursor and the colours.
struct SavedScreen {
  std::array<grid::Cell, grid::kScreenColumns * grid::kScreenRows> cells;
  int top = 1, bottom = grid::kScreenRows;
  int cursorColumn = 1, cursorRow = 1;  // on the screen
  std::uint8_t attr = 0x07;
  std::uint8_t foreground = 7, background = 0;
};

SavedScreen SaveScreen(Kit& kit) {
  const grid::ConsoleGrid& grid = kit.console.grid;
  SavedScreen saved;
  saved.cells = grid.Cells();
  saved.top = grid.WindowTop();
  saved.bottom = grid.WindowBottom();
  saved.cursorColumn = grid.CursorColumn();
  saved.cursorRow = grid.CursorRow();
  saved.attr = grid.TextAttr();
  saved.foreground = kit.session.currentForeground;
  saved.background = kit.session.currentBackground;
  return saved;
}

std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>((row - 1) * grid::kScreenColumns + (column - 1));
}

// The ANSI colours of a cell's attribute, from a reset.
std::string AttrSequence(std::uint8_t attr) {
  static constexpr char kDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string seq = "\x1b[0;";
  if (attr & 0x08) seq += "1;";
  if (attr & 0x80) seq += "5;";
  seq += '3';
  seq += kDigit[attr & 7];
  seq += ";4";
  seq += kDigit[(attr >> 4) & 7];
  seq += 'm';
  return seq;
}

// Draws the saved screen again, on the caller's terminal and in the grid, and
// puts the cursor and the colours back: the door goes on where it was.
void RestoreScreen(Kit& kit, const SavedScreen& saved) {
  grid::ConsoleGrid& grid = kit.console.grid;
  std::string out = "\x1b[0m\x1b[2J";
  for (int row = saved.top; row <= saved.bottom; ++row) {
    // Blank cells on black are what the erase left; the rest is drawn.
    int last = 0;
    for (int column = 1; column <= grid::kScreenColumns; ++column) {
      const grid::Cell& cell = saved.cells[CellIndex(column, row)];
      grid.PutCell(column, row, cell.ch, cell.attr);
      if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0xF0) != 0) last = column;
    }
    if (last == 0) continue;
    out += "\x1b[" + IntToText(row) + ";1H";
    int attr = -1;
    for (int column = 1; column <= last; ++column) {
      const grid::Cell& cell = saved.cells[CellIndex(column, row)];
      if (cell.attr != attr) {
        attr = cell.attr;
        out += AttrSequence(cell.attr);
      }
      out += static_cast<char>(cell.ch == 0 ? ' ' : cell.ch);
    }
  }
  out += "\x1b[" + IntToText(saved.cursorRow) + ";" + IntToText(saved.cursorColumn) + "H";
  out += AttrSequence(saved.attr);
  if (!kit.session.localMode) FossilWriteText(kit, out);
  grid.GotoXY(saved.cursorColumn - grid.WindowLeft() + 1, saved.cursorRow - grid.WindowTop() + 1);
  grid.SetTextAttr(saved.attr);
  kit.session.currentForeground = saved.foreground;
  kit.session.currentBackground = saved.background;
}

}  // namespace

void WriteDirect(Kit& kit, int column, int row, std::string_view text, int foreground,
                 int background) {
  // Cells follow each other as in the video memory: past the end of a row
  // the text goes on at the start of the next; past the last row it is lost.
  const auto attr = static_cast<std::uint8_t>(foreground + 16 * background);
  long offset = static_cast<long>(row - 1) * grid::kScreenColumns + (column - 1);
  for (char c : text) {
    if (offset >= 0 && offset < static_cast<long>(grid::kScreenColumns) * grid::kScreenRows)
      kit.console.grid.PutCell(static_cast<int>(offset % grid::kScreenColumns) + 1,
                               static_cast<int>(offset / grid::kScreenColumns) + 1,
                               static_cast<std::uint8_t>(c), attr);
    ++offset;
  }
}

void UpdateStatusLine(Kit& kit) {
  if (kit.session.statusNeedsRedraw) {
    StatusText(kit, 1, std::string(80, ' '));
    StatusText(kit, 1, " Node #" + IntToText(kit.session.nodeNumber));
    StatusDot(kit, 10, std::string(1, kDot));
    StatusText(kit, 12, kit.session.userName.View());
    StatusDot(kit, 43, std::string(" ") + kDot + " ");
    StatusText(kit, 46, "ALT-C to Chat");
    StatusDot(kit, 59, std::string(" ") + kDot + " ");
    StatusText(kit, 62, "Time Left:");
    kit.session.statusNeedsRedraw = 0;
  }
  // Seven cells whatever the number of digits; a number that does not fit
  // leaves the old field standing.
  const int m = MinutesLeft(kit);
  if (m >= 0 && m <= 999) {
    std::string field = IntToText(m);
    field += m <= 9 ? "  mins" : m <= 99 ? " mins" : "mins";
    StatusText(kit, kTimeColumn, field);
  }
  if (m < kit.session.minTimeLeft && kit.session.timeLimitOn) {
    SetNormalCursor(kit.console);
    kit.console.WriteLocalMessageLine("You ran out of time!");
    NewLine(kit);
    platform::Halt(0);
  }
  ReleaseTimeSlice(kit);
}

void SysopChat(Kit& kit) {
  grid::ConsoleGrid& con = kit.console.grid;
  // With ANSI the caller's screen comes back when the chat ends.
  const bool restore = kit.settings.chatRestore() && kit.session.ansiOn;
  const SavedScreen saved = restore ? SaveScreen(kit) : SavedScreen{};
  SetBackground(kit, 0);
  NewLine(kit);
  if (restore) {
    // The caller ends the chat with ESC, the sysop with ALT-C: each side's
    // banner names its own key.
    WritePipe(kit, "|01[|09You are now in CHAT, ");
    if (!kit.session.localMode) FossilWriteText(kit, "ESC");
    kit.ansi.Write("ALT-C");
    WritePipeLine(kit, " quits|01]");
  } else {
    WritePipeLine(kit, "|01[|09You are now in CHAT, ALT-C quits|01]");
  }
  SetForeground(kit, kSysopColour);
  bool previousRemote = false;  // the sysop's side
  std::string word;             // the word being typed
  int wordStart = 0;            // the column just behind the last blank; 0: none on this line

  do {
    const platform::Key typed = NextKey(kit);
    if (kit.session.chatEndRequested) break;
    // A cursor or function key of either side is no text of the chat.
    if (typed.kind != platform::Key::Kind::kByte) continue;
    const std::uint8_t key = typed.code;
    if (key == kEsc) break;

    // A colour change only when the other side starts typing.
    const bool remote = kit.session.lastKeyRemote != 0;
    if (remote != previousRemote) {
      SetForeground(kit, remote ? kCallerColour : kSysopColour);
      previousRemote = remote;
    }

    const char ch = static_cast<char>(key);
    WriteRaw(kit, std::string_view(&ch, 1));
    if (key == kBackspace) {
      WriteRaw(kit, " \b");
      if (!word.empty()) word.pop_back();
    } else if (key == kEnter) {
      WriteRaw(kit, "\n");
      word.clear();
      wordStart = 0;
    } else if (key == ' ') {
      wordStart = con.WhereX();
      word.clear();
    } else {
      word.push_back(ch);
    }

    // Word wrap: a short word that meets the right edge moves to the next line.
    if (con.WhereX() >= kWrapColumn && !word.empty() && word.size() <= kLongestWrappedWord) {
      if (wordStart == 0) {
        NewLine(kit);
        word.clear();
      } else {
        while (con.WhereX() > wordStart) WriteRaw(kit, "\b \b");
        NewLine(kit);
        WriteRaw(kit, word);
      }
    }
  } while (!kit.session.chatEndRequested);

  kit.session.chatEndRequested = 0;
  if (!word.empty()) NewLine(kit);
  WritePipeLine(kit, "|13Chat with ya later..");
  if (restore) RestoreScreen(kit, saved);
}

}  // namespace kit
