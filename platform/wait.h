// The platform's "release the time slice": one call that blocks until the
// caller's channel or the local keyboard has input, a signal arrives, or the
// timeout passes. Any of the three may be null.
#pragma once

namespace platform {

class Channel;
class Keyboard;
class TerminalView;

// Brings the terminal view up to date, then waits at most `timeoutMs`
// milliseconds. Returns at once when either side already has input.
void WaitForInput(TerminalView* view, Channel* channel, Keyboard* keyboard, int timeoutMs);

}  // namespace platform
