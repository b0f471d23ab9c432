// The clock of in-process tests: it stands still until told to move, as
// platform::ManualClock does, and keeps every wait the program took, so a
// test sees the pauses and tones (a tone is a wait of its length; its bell
// goes to the terminal view, which in-process tests do not start).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace testsupport {

class TestClock final : public platform::Clock {
 public:
  platform::ClockTime Now() override { return clock_.Now(); }
  platform::ClockDate Today() override { return clock_.Today(); }
  void Delay(int ms) override {
    waits_.push_back(ms);
    clock_.Delay(ms);
  }
  std::int64_t MonotonicMs() override { return clock_.MonotonicMs(); }
  int RealWaitMs(int ms) override { return clock_.RealWaitMs(ms); }
  void Set(int hour, int minute, int second) { clock_.Set(hour, minute, second); }
  void Advance(std::int64_t ms) { clock_.Advance(ms); }

  // How many of the waits so far lasted exactly `ms`.
  int Waits(int ms) const { return static_cast<int>(std::count(waits_.begin(), waits_.end(), ms)); }

 private:
  platform::ManualClock clock_;
  std::vector<int> waits_;
};

// The start-up's error tones last 100 ms each.
inline constexpr int kToneMs = 100;

}  // namespace testsupport
