/*
 * Plays a terminal for tests: the bytes a program writes go through libvterm, and the resulting
 * screen can be read back as characters, PC colours, text and cursor position. Feed turns code
 * page 437 into UTF-8 first where the encoding asks for it, so libvterm reads UTF-8 in both cases.
 * Readers take columns and rows from 1 and go through Cell, which maps them to libvterm's
 * positions from 0. Key presses and replies to the program's queries leave by one output callback,
 * and a flag set during a key press tells the two apart.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>

#include "text/cp437.h"

namespace testsupport {
namespace {

// Picks the length by the size of the code point and spreads its bits from the top down. For
// example U+2500 takes the three-byte branch and gives E2 94 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes UTF-8; a byte that does not start a well-formed sequence stands for
// itself.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte: 0x1F for one following byte, 0x0F for two,
    // 0x07 for three.
    char32_t c = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
    // A sequence cut off by the end of the input fails here, before the loop could read past it.
    bool ok = i + extra < s.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto next = static_cast<unsigned char>(s[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok) {
      out += static_cast<char32_t>(b);
      // Steps over the lead byte alone, so the bytes after it are decoded afresh and none is lost.
      ++i;
      continue;
    }
    out += c;
    i += extra + 1;
  }
  return out;
}

// The Unicode character of each code page 437 byte, from the platform's table.
const std::array<char32_t, 256>& Cp437Table() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) {
      if (c >= 0x20 && c < 0x7F) {
        t[c] = static_cast<char32_t>(c);
        continue;
      }
      std::u32string glyph = DecodeUtf8(text::Cp437Glyph(static_cast<unsigned char>(c)));
      // Each entry is a single code point, since a cell is compared by one character; a byte
      // without a glyph becomes a question mark.
      t[c] = glyph.empty() ? U'?' : glyph[0];
    }
    return t;
  }();
  return table;
}

const std::map<char32_t, std::uint8_t>& ReverseCp437Table() {
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    const auto& forward = Cp437Table();
    // Printable ASCII goes in first, and emplace below never replaces an entry. So '?' stays 0x3F
    // even if other bytes fell back to it in the forward table, and of several bytes with one
    // glyph the lowest wins.
    for (int c = 0x20; c < 0x7F; ++c) t[static_cast<char32_t>(c)] = static_cast<std::uint8_t>(c);
    for (std::size_t c = 0; c < 256; ++c) t.emplace(forward[c], static_cast<std::uint8_t>(c));
    return t;
  }();
  return table;
}

// ANSI colour index 0-15 to PC colour number.
constexpr std::array<int, 16> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

VTermKey ToVtermKey(Key key) {
  switch (key) {
    case Key::kUp:
      return VTERM_KEY_UP;
    case Key::kDown:
      return VTERM_KEY_DOWN;
    case Key::kLeft:
      return VTERM_KEY_LEFT;
    case Key::kRight:
      return VTERM_KEY_RIGHT;
    case Key::kHome:
      return VTERM_KEY_HOME;
    case Key::kEnd:
      return VTERM_KEY_END;
    case Key::kPageUp:
      return VTERM_KEY_PAGEUP;
    case Key::kPageDown:
      return VTERM_KEY_PAGEDOWN;
    case Key::kInsert:
      return VTERM_KEY_INS;
    case Key::kDelete:
      return VTERM_KEY_DEL;
    case Key::kEnter:
      return VTERM_KEY_ENTER;
    case Key::kEscape:
      return VTERM_KEY_ESCAPE;
    case Key::kBackspace:
      return VTERM_KEY_BACKSPACE;
    case Key::kTab:
      return VTERM_KEY_TAB;
    default:
      // Every key not listed above is taken for a function key, so the enumerators from kF1 on
      // must be consecutive: kF1 gives function 1, the next one 2. A new key of another sort needs
      // its own case.
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(Key::kF1) + 1));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  const auto& table = Cp437Table();
  for (char b : cp437) {
    auto c = static_cast<unsigned char>(b);
    // Bytes below 0x80 pass unchanged, so that ESC, CR and the other controls still act as
    // controls instead of turning into their glyphs.
    if (c < 0x80) {
      out += b;
    } else {
      AppendUtf8(out, table[c]);
    }
  }
  return out;
}

std::uint8_t Cp437FromUnicode(char32_t ch) {
  const auto& table = ReverseCp437Table();
  auto it = table.find(ch);
  // A result of '?' means either a real question mark or a character that code page 437 lacks.
  return it == table.end() ? '?' : it->second;
}

// Static functions, because libvterm calls back through C pointers; `user` is the VtermScreen
// given at registration.
struct VtermScreen::Callbacks {
  static int Bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = value->boolean != 0;
    return 1;
  }
  static void Output(const char* bytes, std::size_t len, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (!self->answers_) return;
    // Key bytes pass even when query answers are switched off; only bytes libvterm produces by
    // itself, while being fed, are held back.
    if (!self->pressing_ && !self->answer_queries_) return;
    self->answers_(std::string_view(bytes, len));
  }
  // The PC colour of a cell's foreground or background as seen.
  static int PcColour(const VtermScreen& self, VTermColor colour, bool foreground, bool bold) {
    // Bold stands for high intensity, as on a PC screen: default text is 7, or 15 when bold.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return bold ? 15 : 7;
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
      int index = colour.indexed.idx;
      // Bold raises only the eight dark foreground colours: ANSI red, index 1, is PC colour 4, and
      // bold makes it index 9, which is 12.
      if (foreground && bold && index < 8) index += 8;
      return kAnsiToPc[static_cast<std::size_t>(index)];
    }
    // RGB or one of the 256 colours: the nearest of the 16.
    VTermState* state = vterm_obtain_state(self.vt_);
    // Converts in place, which is why the colour is taken by value.
    vterm_state_convert_color_to_rgb(state, &colour);
    int best = 0;
    long best_distance = LONG_MAX;
    for (int i = 0; i < 16; ++i) {
      VTermColor p;
      vterm_state_get_palette_color(state, i, &p);
      vterm_state_convert_color_to_rgb(state, &p);
      long dr = p.rgb.red - colour.rgb.red, dg = p.rgb.green - colour.rgb.green,
           db = p.rgb.blue - colour.rgb.blue;
      long d = dr * dr + dg * dg + db * db;
      // With equal distances the lower palette index is kept.
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
    return kAnsiToPc[static_cast<std::size_t>(best)];
  }
  // libvterm keeps the pointer to this table, not a copy, so it must outlive every screen.
  static constexpr VTermScreenCallbacks kScreen = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = TermProp,
      .bell = Bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

VtermScreen::VtermScreen(TerminalEncoding encoding, int columns, int rows)
    : encoding_(encoding), columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  // libvterm holds `this` from here on, so the object must stay at its address.
  vterm_output_set_callback(vt_, Callbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &Callbacks::kScreen, this);
  // Without this libvterm has no second buffer and refuses the program's switch to the alternate
  // screen. The callbacks are set before the reset so that the properties it sets reach TermProp.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

VtermScreen::~VtermScreen() {
  // Frees the screen and state obtained from it too, so screen_ needs no release of its own.
  vterm_free(vt_);
}

void VtermScreen::Feed(std::string_view bytes) {
  if (encoding_ == TerminalEncoding::kCp437) {
    // Each byte converts on its own, so output may be split anywhere between calls.
    std::string utf8 = Cp437ToUtf8(bytes);
    vterm_input_write(vt_, utf8.data(), utf8.size());
  } else {
    vterm_input_write(vt_, bytes.data(), bytes.size());
  }
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::PressKey(Key key, bool alt, bool ctrl) {
  int mod = (alt ? VTERM_MOD_ALT : 0) | (ctrl ? VTERM_MOD_CTRL : 0);
  // libvterm calls Output before the keyboard call returns, so the flag covers exactly this key's
  // bytes.
  pressing_ = true;
  vterm_keyboard_key(vt_, ToVtermKey(key), static_cast<VTermModifier>(mod));
  pressing_ = false;
}

void VtermScreen::PressAlt(char32_t ch) {
  pressing_ = true;
  vterm_keyboard_unichar(vt_, static_cast<uint32_t>(ch), VTERM_MOD_ALT);
  pressing_ = false;
}

CellInfo VtermScreen::Cell(int column, int row) const {
  CellInfo info;
  // Outside the screen the caller gets a default CellInfo.
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return info;
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  char32_t ch = cell.chars[0];
  // A cell never written holds 0 and the right half of a wide glyph holds -1; both read as a
  // space.
  bool blank = ch == 0 || ch == static_cast<char32_t>(-1);
  if (blank) ch = U' ';
  info.ch = ch;
  AppendUtf8(info.text, ch);
  // Combining characters follow the base character in the same cell.
  for (int k = 1; !blank && k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
    AppendUtf8(info.text, cell.chars[k]);
  }
  info.cp437 = Cp437FromUnicode(ch);
  info.bold = cell.attrs.bold;
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  info.underline = cell.attrs.underline != 0;
  int fg = Callbacks::PcColour(*this, cell.fg, true, info.bold);
  int bg = Callbacks::PcColour(*this, cell.bg, false, false);
  // Swapped after the bold adjustment, so the result is what is seen: default text in reverse is 0
  // on 7, bold default text 0 on 15.
  if (info.reverse) std::swap(fg, bg);
  info.foreground = fg;
  info.background = bg;
  return info;
}

std::string VtermScreen::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    // Looks at the raw cell because Cell reports a right half as a space, which would put a stray
    // blank after each wide glyph.
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    out += Cell(c, row).text;
  }
  return out;
}

std::string VtermScreen::RowText(int row) const {
  return Text(1, row, columns_);
}

std::string VtermScreen::RowCp437(int row) const {
  std::string out;
  // Exactly one byte per column, so column c is at index c - 1.
  for (int c = 1; c <= columns_; ++c) out += static_cast<char>(Cell(c, row).cp437);
  return out;
}

std::optional<Position> VtermScreen::Find(std::string_view text) const {
  std::u32string needle = DecodeUtf8(text);
  if (needle.empty()) return Position{1, 1};
  for (int row = 1; row <= rows_; ++row) {
    std::u32string cells;
    // One code point per column makes an index in `cells` a column: a match at index 4 starts in
    // column 5. Combining characters are left out, and a match cannot run over into the next row.
    for (int c = 1; c <= columns_; ++c) cells += Cell(c, row).ch;
    auto at = cells.find(needle);
    if (at != std::u32string::npos) return Position{static_cast<int>(at) + 1, row};
  }
  return std::nullopt;
}

Position VtermScreen::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return Position{pos.col + 1, pos.row + 1};
}

std::string VtermScreen::Dump() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    std::string text = RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label + text + "\n";
  }
  Position cursor = Cursor();
  out += "cursor at column " + std::to_string(cursor.column) + ", row " +
         std::to_string(cursor.row) + (cursor_visible_ ? "" : " (hidden)") + "\n";
  return out;
}

std::string VtermScreen::DumpColours() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    for (int c = 1; c <= columns_; ++c) {
      CellInfo cell = Cell(c, row);
      // Three characters per cell, foreground digit, background digit and a space: light grey on
      // black shows as 70.
      out += kHex[cell.foreground & 15];
      out += kHex[cell.background & 15];
      out += ' ';
    }
    out += "\n";
  }
  return out;
}

}  // namespace testsupport
