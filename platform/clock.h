// The clock (time of day in whole seconds, local time), millisecond waits and
// tones, through one replaceable clock so that tests control time.
#pragma once

#include <cstdint>

namespace platform {

struct ClockTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime Now() = 0;
  // Waits `ms` milliseconds (a real sleep for the system clock).
  virtual void Delay(int ms) = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual std::int64_t MonotonicMs() = 0;
};

class SystemClock final : public Clock {
 public:
  ClockTime Now() override;
  void Delay(int ms) override;
  std::int64_t MonotonicMs() override;
};

// A clock that stands still until told to move; Delay moves it.
class ManualClock final : public Clock {
 public:
  ClockTime Now() override;
  void Delay(int ms) override { Advance(ms); }
  std::int64_t MonotonicMs() override { return ms_; }
  void Set(int hour, int minute, int second);
  void Advance(std::int64_t ms) { ms_ += ms; }
  std::int64_t DelayedMs() const { return ms_; }

 private:
  std::int64_t base_ = 0;  // time of day in ms at ms_ == 0
  std::int64_t ms_ = 0;
};

// The program's clock; the system clock until another is set (not owned).
Clock& TheClock();
void SetClock(Clock* clock);

ClockTime GetTime();
// Seconds since midnight, 0..86399.
std::int32_t SecondsOfDay();
void Delay(int ms);

// A tone of `hz` for `ms` milliseconds: the terminal bell while the terminal
// view runs, silence otherwise; the wait is taken either way. Counted for tests.
void Tone(int hz, int ms);
int ToneCount();

}  // namespace platform
