// The sysop's viewer of remote sessions: `kivor /SPY` lists the nodes in use
// in the door directory, `kivor /SPY<n>` attaches to node n's local console
// full-screen, in the same view as a local session. Keys typed go to the door
// as the local keyboard's (Ctrl-C as Ctrl-Break); Ctrl-] detaches.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace sysop {

// The detach key: Ctrl-] (as in telnet).
inline constexpr char kDetachKey = 0x1D;

// True when the upper-cased first parameter asks for the viewer.
bool IsViewerSwitch(std::string_view commandSwitch);

// Runs the viewer for "/SPY" or "/SPY<n>" and ends the program: exit code 0
// after the list, a detach or the end of the watched session; 1 with a
// one-line message on standard error when the node cannot be watched, when
// there is no nodes/ (not a door directory) or when the watched door breaks
// the protocol.
// `console` shows the watched node.
[[noreturn]] void RunSysopViewer(platform::Console& console, std::string_view commandSwitch);

}  // namespace sysop
