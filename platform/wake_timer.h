// A timer signal for the waits that cannot poll.
#pragma once

namespace platform {

// While it lives, SIGALRM arrives every `intervalMs` milliseconds. Its handler
// (installed without SA_RESTART) does nothing else: it cuts a blocking call
// short with EINTR, so a wait that cannot poll (the wait for a lock) looks up
// regularly and sees a signal that came just before it blocked.
class WakeTimer {
 public:
  explicit WakeTimer(int intervalMs);
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;
};

}  // namespace platform
