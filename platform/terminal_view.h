// The terminal view: draws the console grid full-screen on the terminal the
// program runs in (ncursesw), CP437 shown as the matching Unicode glyphs, in 16
// colours, with the cursor where the grid has it. Drawing is coalesced: the
// terminal is brought up to date by RefreshTerminalView, which the waits call
// before they block, not per byte.
#pragma once

namespace platform {

// Starts the view on standard input/output when both are a terminal; returns
// whether it runs. Install the signal handlers (program.h) first.
bool StartTerminalView();
bool TerminalViewActive();
// Draws what changed in the grid since the last refresh.
void RefreshTerminalView();
// Restores the terminal (safe to call when the view never ran, and more than
// once). What the grid shows is left readable in the terminal afterwards.
void StopTerminalView();
// Sounds the terminal bell (only while the view runs).
void TerminalBell();
// Shows the terminal's normal cursor (only while the view runs).
void ShowNormalCursor();

// The Unicode glyph of a code page 437 byte, as UTF-8.
const char* Cp437Glyph(unsigned char c);

}  // namespace platform
