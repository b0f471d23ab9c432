// How an idle key wait sleeps: from one moment at which something it watches
// changes without input (the idle limit, the minutes left, a serial line's
// carrier) to the next, and not a moment sooner or later.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/input.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "tests/doorkit/terminal/terminal_fixture.h"

namespace {

// A clock on which every wait for input sleeps in full at once: it notes how
// long each was to last and moves on by that much.
class SleepingClock final : public platform::Clock {
 public:
  explicit SleepingClock(std::int64_t startMs) : ms_(startMs) {}
  platform::ClockTime Now() override {
    const std::int64_t t = ms_ % (86400LL * 1000);
    return {static_cast<int>(t / 3600000), static_cast<int>(t / 60000 % 60),
            static_cast<int>(t / 1000 % 60), static_cast<int>(t / 10 % 100)};
  }
  platform::ClockDate Today() override { return {}; }
  void Delay(int ms) override { ms_ += ms; }
  std::int64_t MonotonicMs() override { return ms_; }
  int RealWaitMs(int ms) override {
    sleeps.push_back(ms);
    ms_ += ms;
    return 0;
  }

  std::vector<int> sleeps;

 private:
  std::int64_t ms_;
};

// A serial line whose caller stays and says nothing; a dropped carrier on
// such a line wakes no wait.
class QuietSerialLine final : public platform::Channel {
 public:
  bool Usable() override { return true; }
  bool DataReady() override { return false; }
  int TakeByte() override { return -1; }
  void WriteBlock(std::string_view) override {}
  void Flush() override {}
  bool Carrier() override { return true; }
  void HangUp() override {}
  void Drain() override {}
  void Release() override {}
  int WaitFd() const override { return -1; }
  platform::ChannelKind Kind() const override { return platform::ChannelKind::kSerial; }
};

class KeyWaitSleepTest : public testsupport::TerminalTest {};

TEST_F(KeyWaitSleepTest, AnIdleWaitSleepsUntilTheNextThingThatCanChange) {
  constexpr std::int64_t kNoon = 12 * 3600 * 1000;
  struct Case {
    const char* what;
    std::int64_t startMs;  // the clock at the start of the wait
    bool statusLine;
    std::int16_t timeLimit, idleMinutes;
    bool serial;
    bool anyKey;  // a "press any key" loop instead of a key wait
    std::vector<int> sleeps;
    const char* end;
  };
  const std::vector<Case> cases = {
      {"status line: every minute", kNoon, true, 60, 5, false, false, std::vector<int>(5, 60000),
       "No activity in 5 minutes"},
      {"no status line: the idle limit only",
       kNoon,
       false,
       60,
       5,
       false,
       false,
       {300000},
       "No activity in 5 minutes"},
      {"from the middle of a second",
       kNoon + 370,
       false,
       60,
       2,
       false,
       false,
       {119630},
       "No activity in 2 minutes"},
      {"the time limit",
       kNoon,
       true,
       3,
       10,
       false,
       false,
       {60000, 60000, 60000},
       "You ran out of time!"},
      {"a serial line's carrier", kNoon, false, 60, 1, true, false, std::vector<int>(60, 1000),
       "No activity in 1 minutes"},
      {"press any key",
       kNoon,
       true,
       60,
       2,
       false,
       true,
       {60000, 60000},
       "No activity in 2 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRun();
    SleepingClock sleeping(c.startMs);
    testsupport::Renew(console, sleeping);
    console.SetCallerStreams(-1, -1);
    if (c.serial) {
      kit::SetFossilChannel(kit, std::make_unique<QuietSerialLine>());
      kit.session.commPort = 0;
      kit.session.localMode = 0;
      ASSERT_TRUE(kit::FossilInit(kit));
    } else {
      NewCallerLine();
      Remote();
    }
    kit.session.statusLineOn = c.statusLine ? 1 : 0;
    kit.session.statusNeedsRedraw = 1;
    kit.session.timeLimitOn = 1;
    kit.session.minTimeLeft = 1;
    kit.session.timeLimit = c.timeLimit;
    kit.session.idleLimitMinutes = c.idleMinutes;
    kit::MarkSessionStart(kit);
    kit::ResetIdleClock(kit);
    if (c.anyKey) {
      EXPECT_PROGRAM_END(for (int i = 0; i < 1000 && !kit::KeyWaiting(kit); ++i){}, 0);
    } else {
      EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
    }
    EXPECT_EQ(sleeping.sleeps, c.sleeps);
    EXPECT_NE(ScreenText().find(c.end), std::string::npos) << ScreenText();
    kit::SetFossilChannel(kit, nullptr);
    testsupport::Renew(console, clock);  // the fixture's clock again, before this one goes
  }
}

}  // namespace
