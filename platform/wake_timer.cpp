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
  setitimer(ITIMER_REAL, &t, nullptr);
}

WakeTimer::~WakeTimer() {
  // The handler stays: a tick already on its way finds it still there.
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace platform
