// A terminal emulator (libvterm) reading what a program wrote: the screen a
// sysop or a caller would see, 80 x 25 by default. Positions are 1-based
// (column, row) like the console grid; colours are PC colour numbers 0-15.
//
// Two kinds of terminal:
//  - kUtf8: a Linux terminal (xterm) taking UTF-8, as the sysop's terminal in
//    a local session or the editor;
//  - kCp437: a BBS caller's ANSI terminal: every byte of 0x80 and up is the
//    code page 437 character it stands for (C0 controls and ESC stay
//    controls).
//
// Colours: ANSI colour indexes 0-7 are PC 0,4,2,6,1,5,3,7 and bright 8-15 are
// PC 8,12,10,14,9,13,11,15; bold with a normal foreground counts as the bright
// colour; RGB and 256-colour values map to the nearest of the 16; reverse video
// is applied (the colours as seen). The default colours are PC 7 on PC 0
// (bold: 15 on 0).
//
// The alternate screen works as in xterm: what a full-screen program drew
// there is gone once it switches back, and the screen from before shows again.
//
// The emulator answers the program's queries (cursor position report for
// ESC [6n, device attributes): set an answer handler to have them sent back.
// Key presses (PressKey) go through the emulator too, so they come out as the
// terminal would send them in its current modes (ESC [A, or ESC OA after the
// program asked for application cursor keys).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testsupport {

enum class TerminalEncoding { kUtf8, kCp437 };

// Keys a terminal sends by escape sequences.
enum class Key {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kEnter,
  kEscape,
  kBackspace,
  kTab,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

struct Position {
  int column = 0;  // 1-based
  int row = 0;     // 1-based
  bool operator==(const Position&) const = default;
};

struct CellInfo {
  char32_t ch = U' ';        // the character (U+0020 for an empty cell)
  std::string text;          // the same as UTF-8
  std::uint8_t cp437 = ' ';  // the code page 437 byte showing it ('?' when none)
  int foreground = 7;        // PC colour 0-15
  int background = 0;        // PC colour 0-15
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

class VtermScreen {
 public:
  explicit VtermScreen(TerminalEncoding encoding = TerminalEncoding::kUtf8, int columns = 80,
                       int rows = 25);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  TerminalEncoding Encoding() const { return encoding_; }

  // A new size, as when the terminal's window is resized: what fits stays.
  void Resize(int columns, int rows);

  // The bytes the program wrote, in the terminal's encoding.
  void Feed(std::string_view bytes);

  // Where the terminal's own bytes go: answers to queries and key presses.
  using Sender = std::function<void(std::string_view)>;
  void SetAnswerHandler(Sender handler) { answers_ = std::move(handler); }
  // False drops query answers (key presses still go out). On by default.
  void SetAnswerQueries(bool on) { answer_queries_ = on; }

  // A key as the terminal sends it now; `alt` / `ctrl` add the modifier.
  void PressKey(Key key, bool alt = false, bool ctrl = false);
  // A character typed with Alt (ESC and the character, as xterm sends it).
  void PressAlt(char32_t ch);

  // A row as UTF-8, all columns (empty cells are spaces).
  std::string RowText(int row) const;
  // A row in code page 437 bytes, one per column.
  std::string RowCp437(int row) const;
  // `length` columns from (column, row) as UTF-8.
  std::string Text(int column, int row, int length) const;
  CellInfo Cell(int column, int row) const;
  int Foreground(int column, int row) const { return Cell(column, row).foreground; }
  int Background(int column, int row) const { return Cell(column, row).background; }

  // The first place `text` (UTF-8, within one row) shows, top to bottom.
  std::optional<Position> Find(std::string_view text) const;
  bool Contains(std::string_view text) const { return Find(text).has_value(); }

  Position Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }
  int BellCount() const { return bells_; }
  // Whether the program switched to the alternate screen (full-screen mode).
  bool AltScreen() const { return alt_screen_; }

  // Every row (trailing blanks cut) with its number, and the cursor, for
  // failure messages.
  std::string Dump() const;
  // Every row as foreground/background hex digit pairs, for colour failures.
  std::string DumpColours() const;

 private:
  struct Callbacks;
  friend struct Callbacks;

  TerminalEncoding encoding_;
  int columns_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Sender answers_;
  bool answer_queries_ = true;
  bool pressing_ = false;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int bells_ = 0;
};

// Code page 437 text as UTF-8 (bytes below 0x20 stay as they are).
std::string Cp437ToUtf8(std::string_view cp437);
// The code page 437 byte showing a character; '?' when there is none.
std::uint8_t Cp437FromUnicode(char32_t ch);

}  // namespace testsupport
