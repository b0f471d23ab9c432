/*
 * Gives the time of day, the date and a millisecond count, from the system or from a clock moved
 * by hand. SystemClock asks the system afresh at each call, and its Delay sleeps towards a
 * monotonic deadline. ManualClock works from base_ + ms_, the milliseconds since midnight of
 * baseDay_: Now takes the remainder of a day, Today the whole days. Set and SetDate leave ms_
 * alone, so MonotonicMs does not jump when the time is set.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>

#include "platform/program.h"

namespace platform {

ClockTime SystemClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return ClockTime{tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}

ClockDate SystemClock::Today() {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return ClockDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// A real sleep that a signal to end the program (SIGTERM, SIGHUP, Ctrl-Break)
// cuts short, also one that came just before it (the self-pipe wakes it), so
// that the program acts on it at once instead of after the pause.
void SystemClock::Delay(int ms) {
  if (ms <= 0) return;
  // The end is fixed once, so a sleep that returns early is resumed for the rest only.
  const std::int64_t until = platform::MonotonicMs() + ms;
  for (;;) {
    if (StopRequested() || EndSignalled()) return;
    const std::int64_t left = until - platform::MonotonicMs();
    if (left <= 0) return;
    SleepUnlessSignalled(static_cast<int>(left));
  }
}

std::int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t SystemClock::MonotonicMs() {
  return platform::MonotonicMs();
}

std::int32_t Clock::SecondsOfDay() {
  ClockTime t = Now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

ClockTime ManualClock::Now() {
  std::int64_t t = (base_ + ms_) % (86400LL * 1000);
  // A C++ remainder keeps the sign: -1 ms becomes 86399999, which reads 23:59:59.99.
  if (t < 0) t += 86400LL * 1000;
  ClockTime c;
  c.hour = static_cast<int>(t / 3600000);
  c.minute = static_cast<int>(t / 60000 % 60);
  c.second = static_cast<int>(t / 1000 % 60);
  c.hundredths = static_cast<int>(t / 10 % 100);
  return c;
}

ClockDate ManualClock::Today() {
  constexpr std::int64_t kDayMs = 86400LL * 1000;
  std::int64_t t = base_ + ms_;
  std::int64_t days = t / kDayMs;
  if (t % kDayMs < 0) --days;
  const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{baseDay_ + days}}};
  return ClockDate{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                   static_cast<int>(static_cast<unsigned>(d.day()))};
}

void ManualClock::SetDate(int year, int month, int day) {
  const std::chrono::sys_days d{std::chrono::year{year} / month / day};
  const std::int64_t t = base_ + ms_;
  std::int64_t passed = t / (86400LL * 1000);
  if (t % (86400LL * 1000) < 0) --passed;
  // Midnights already passed are taken off, as Today adds them again: day 10967 set after 2
  // midnights stores 10965.
  baseDay_ = static_cast<int>(d.time_since_epoch().count() - passed);
}

void ManualClock::Set(int hour, int minute, int second) {
  // Taking off ms_ makes the sum the new time: 00:00:02 at ms_ 5000 gives base_ -3000.
  base_ = ((hour * 60LL + minute) * 60 + second) * 1000 - ms_;
}

}  // namespace platform
