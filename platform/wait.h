// The platform's "release the time slice": one call that blocks until the
// caller's channel or the local keyboard has input, a signal arrives, or the
// timeout passes. Either side may be null.
#pragma once

namespace platform {

class Channel;
class Keyboard;

// Brings the terminal view up to date, then waits at most `timeoutMs`
// milliseconds. Returns at once when either side already has input.
void WaitForInput(Channel* channel, Keyboard* keyboard, int timeoutMs);

}  // namespace platform
