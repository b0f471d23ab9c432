// The manual clock's date: the day it was set to, moved on at each midnight
// the clock passes, also when the time of day is set again afterwards.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

struct Day {
  int year, month, day;
};

void ExpectDay(platform::ClockDate d, Day want) {
  EXPECT_EQ(d.year, want.year);
  EXPECT_EQ(d.month, want.month);
  EXPECT_EQ(d.day, want.day);
}

TEST(ManualClock, TheDateMovesOnAtMidnightAcrossMonthsYearsAndLeapDays) {
  platform::ManualClock clock;
  ExpectDay(clock.Today(), {2000, 1, 1});
  struct Case {
    Day set;
    Day next;
  };
  for (const Case& c : {Case{{2026, 12, 31}, {2027, 1, 1}}, Case{{2024, 2, 28}, {2024, 2, 29}},
                        Case{{2023, 2, 28}, {2023, 3, 1}}, Case{{2027, 4, 30}, {2027, 5, 1}}}) {
    SCOPED_TRACE(c.set.year * 10000 + c.set.month * 100 + c.set.day);
    clock.Set(23, 59, 59);
    clock.SetDate(c.set.year, c.set.month, c.set.day);
    ExpectDay(clock.Today(), c.set);
    clock.Advance(999);
    ExpectDay(clock.Today(), c.set);
    clock.Advance(1);
    ExpectDay(clock.Today(), c.next);
    EXPECT_EQ(clock.Now().hour, 0);
  }
}

}  // namespace
