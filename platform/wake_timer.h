// A timer signal for the waits that cannot poll.
#pragma once

namespace platform {

// While it lives, SIGALRM arrives every `intervalMs` milliseconds. Its handler
// (installed without SA_RESTART) does nothing else: it cuts a blocking call
// short with EINTR, so a wait that cannot poll (the wait for a lock) looks up
// regularly and sees a signal that came just before it blocked. Timers nest:
// one made while another lives puts the other's ticks back when it goes.
class WakeTimer {
 public:
  explicit WakeTimer(int intervalMs);
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

 private:
  long previousSec_ = 0;  // the interval of the timer it replaced (0: none)
  long previousUsec_ = 0;
};

}  // namespace platform
