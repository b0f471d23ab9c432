#include "platform/wake_timer.h"

#include <signal.h>
#include <sys/time.h>

namespace platform {

namespace {
void OnWakeTick(int) {}
}  // namespace

WakeTimer::WakeTimer(int intervalMs) {
  struct sigaction sa {};
  sa.sa_handler = OnWakeTick;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the blocking call returns with EINTR
  sigaction(SIGALRM, &sa, nullptr);
  struct itimerval t {};
  t.it_interval.tv_sec = intervalMs / 1000;
  t.it_interval.tv_usec = (intervalMs % 1000) * 1000;
  t.it_value = t.it_interval;
  // A timer already running (an outer wait's) is put back when this one
  // goes, so a short timed wait inside a longer one does not stop its ticks.
  struct itimerval previous {};
  setitimer(ITIMER_REAL, &t, &previous);
  previousSec_ = previous.it_interval.tv_sec;
  previousUsec_ = previous.it_interval.tv_usec;
}

WakeTimer::~WakeTimer() {
  // The handler stays: a tick already on its way finds it still there. The
  // outer timer's next tick comes one of its intervals from now.
  struct itimerval t {};
  t.it_interval.tv_sec = previousSec_;
  t.it_interval.tv_usec = previousUsec_;
  t.it_value = t.it_interval;
  setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace platform
