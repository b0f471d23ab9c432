// Code page 437, the character set of the local screen and of the data files,
// against Unicode.
#pragma once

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

}  // namespace text
