// Code page 437, the character set of the local screen and of the data files,
// against Unicode.
#pragma once

namespace platform {

// The Unicode character shown for a code page 437 byte: the control bytes
// 1-31 and 127 as their pictures (smiley, card suits, arrows, ...), 0 as a blank.
char32_t Cp437ToUnicode(unsigned char c);

// The code page 437 byte of a Unicode character from 128 up, or -1 when the
// code page has no such character.
int Cp437FromUnicode(char32_t u);

}  // namespace platform
