// INCOMPLETE: replaced by the ncursesw view.
#include "platform/terminal_view.h"

namespace platform {
bool StartTerminalView() { return false; }
bool TerminalViewActive() { return false; }
void RefreshTerminalView() {}
void StopTerminalView() {}
void TerminalBell() {}
void ShowNormalCursor() {}
const char* Cp437Glyph(unsigned char) { return "?"; }
}  // namespace platform
