// The editor's console output: texts with two-digit colour codes written to
// the local screen, and the number reading that the colour codes and the
// choice prompt share. Kept apart from the door's writer, which reads its codes
// differently (no line-break code here, codes 24 to 31 are backgrounds, and a
// bar that starts no code is written out).
//
// The current colour is the text attribute of the screen written to: every
// write, coloured or plain, uses it, and nothing here resets it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace editor {

// Takes the colour under the cursor as the starting colour, with blinking off.
void TakeStartingColour(grid::ConsoleGrid& screen);

// Writes `text` with its colour codes applied; no line end. A colour code is a
// bar followed by two characters that read as a number from 1 to 31: 1 to 15
// set the foreground (blinking off), 16 to 31 the background (n - 16) mod 8.
// Every other character, a bar that starts no code included, is written. Only
// the first 255 characters of `text` are taken.
void ScreenWrite(grid::ConsoleGrid& screen, std::string_view text);
// ScreenWrite, then a line end.
void ScreenWriteLn(grid::ConsoleGrid& screen, std::string_view text);
// Centres `text` on the current row when it is at most 78 characters long
// (colour codes counted), then ScreenWriteLn.
void ScreenWriteCentredLn(grid::ConsoleGrid& screen, std::string_view text);
// ScreenWrite, then waits for one key of `keyboard` and throws away every key
// still waiting (the rest of a two-part key, keys typed ahead). Nothing is
// echoed.
void ScreenWaitKey(grid::ConsoleGrid& screen, platform::Keyboard& keyboard, std::string_view text);

// The number reading: blanks at the start, an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits, and nothing after them; the value must
// fit 32 bits. nullopt when the text is not a number.
std::optional<std::int32_t> ReadNumber(std::string_view text);
// As ReadNumber, with 0 for a text that is not a number.
std::int32_t NumberOrZero(std::string_view text);

}  // namespace editor
