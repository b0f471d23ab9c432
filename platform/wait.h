// The platform's "release the time slice": one call that blocks until the
// caller's channel or the local keyboard has input, a signal arrives, or the
// timeout passes. Any of the three may be null.
#pragma once

namespace platform {

class Channel;
class Keyboard;
class TerminalView;

// Brings the terminal view up to date, then waits at most `timeoutMs`
// milliseconds. Returns at once when either side already has input, and when
// the channel's stream is found ended (or its output given up) by the flush or
// the look for input: the caller's next look at the carrier sees it.
void WaitForInput(TerminalView* view, Channel* channel, Keyboard* keyboard, int timeoutMs);

}  // namespace platform
