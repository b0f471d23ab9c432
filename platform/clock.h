// The clock (time of day, local time) and millisecond waits, through a
// replaceable clock so that tests control time, and the system's own
// millisecond count for the waits that are measured in real time.
#pragma once

#include <cstdint>

namespace platform {

struct ClockTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct ClockDate {
  int year = 2000, month = 1, day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime Now() = 0;
  // The local date of Now().
  virtual ClockDate Today() = 0;
  // Waits `ms` milliseconds (a real sleep for the system clock).
  virtual void Delay(int ms) = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual std::int64_t MonotonicMs() = 0;
  // How long a wait for input that is to end after `ms` milliseconds of this
  // clock blocks in real time: all of it, for a clock that runs by itself.
  virtual int RealWaitMs(int ms) { return ms; }
  // Seconds since midnight of Now(), 0..86399.
  std::int32_t SecondsOfDay();
};

class SystemClock final : public Clock {
 public:
  ClockTime Now() override;
  ClockDate Today() override;
  void Delay(int ms) override;
  std::int64_t MonotonicMs() override;
};

// A clock that stands still until told to move; Delay moves it.
class ManualClock final : public Clock {
 public:
  // The longest a wait for input blocks in real time on this clock: it does
  // not move while the wait sleeps, so a longer sleep would only hold back
  // whoever drives it, and input from elsewhere still ends the wait sooner.
  static constexpr int kLongestRealWaitMs = 100;

  ClockTime Now() override;
  // The day it was set to (2000-01-01 unless set), plus the midnights the
  // clock has passed since.
  ClockDate Today() override;
  void Delay(int ms) override { Advance(ms); }
  std::int64_t MonotonicMs() override { return ms_; }
  int RealWaitMs(int ms) override { return ms < kLongestRealWaitMs ? ms : kLongestRealWaitMs; }
  void Set(int hour, int minute, int second);
  void SetDate(int year, int month, int day);
  void Advance(std::int64_t ms) { ms_ += ms; }

 private:
  std::int64_t base_ = 0;  // time of day in ms at ms_ == 0
  int baseDay_ = 10957;    // days from 1970-01-01 to the day of ms_ == 0 (2000-01-01)
  std::int64_t ms_ = 0;
};

// Milliseconds of the system's monotonic clock, from an arbitrary start.
std::int64_t MonotonicMs();

}  // namespace platform
