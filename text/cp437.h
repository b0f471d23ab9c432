// Code page 437, the character set of the local screen and of the data files,
// against Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The Unicode character shown for a code page 437 byte: the control bytes
// 1-31 and 127 as their pictures (smiley, card suits, arrows, ...), 0 as a blank.
char32_t Cp437ToUnicode(unsigned char c);

// The Unicode glyph of a code page 437 byte, as UTF-8.
const char* Cp437Glyph(unsigned char c);

// A code page 437 text as UTF-8, each byte as the glyph the local screen shows.
std::string Cp437ToUtf8(std::string_view text);

// The code page 437 byte of a Unicode character from 128 up, or -1 when the
// code page has no such character.
int Cp437FromUnicode(char32_t u);

// What a terminal without UTF-8 shows for a code page 437 byte: printable
// ASCII as it is, 0 as a blank, the letters of the upper half as their plain
// letters, lines and corners as "-", "|", "=" and "+", blocks and shades as
// "#", and "?" for the rest.
char Cp437AsciiStandIn(unsigned char c);

// How a caller's terminal reads the bytes the door sends.
enum class CallerCharset : std::uint8_t {
  kCp437,  // as the door has always sent them
  kUtf8,   // code page 437 translated to UTF-8
  kAscii,  // US-ASCII: the upper half as its ASCII stand-ins
};

// The caller's output stream translated from code page 437, byte by byte as
// it is written (a sequence may be split over several writes). The bytes the
// terminal takes as controls stay controls: NUL, BEL, BS, TAB, LF, FF, CR and
// ESC with its whole sequence (ESC [ parameters and the final byte, or ESC
// and one byte); every other byte is a glyph and goes out as the charset has
// it (the card suits, arrows and the rest of 1-31 and 127 as their pictures
// in UTF-8).
class CallerTextEncoder {
 public:
  explicit CallerTextEncoder(CallerCharset charset) : charset_(charset) {}
  // Appends the translation of `in` to `out`.
  void Encode(std::string_view in, std::string& out);
  // The translation of the one byte `ch`: `ch` itself or a constant glyph,
  // valid as long as `ch` is (for output written a byte at a time).
  std::string_view EncodeOne(const char& ch);

 private:
  enum class State : std::uint8_t { kText, kEscape, kSequence };
  CallerCharset charset_;
  State state_ = State::kText;
};

}  // namespace text
