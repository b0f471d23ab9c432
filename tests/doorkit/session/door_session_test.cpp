// The kit's initialisation, the session start, the exit handler and the clocks.
#include "doorkit/session/door_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "doorkit/session/fossil.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

using testsupport::DoorSysLines;
using testsupport::DorinfoLines;

class DoorSessionTest : public testsupport::KitTest {};

TEST_F(DoorSessionTest, KitInitialiseSetsTheDefaults) {
  console.grid.SetTextAttr(0x4E);
  kit::KitInitialise(kit);
  const auto& s = kit.session;
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(kit.ansi.foreground, 15);
  EXPECT_EQ(kit.ansi.background, 0);
  EXPECT_EQ(kit.ansi.bold, 0);
  EXPECT_EQ(console.grid.TextAttr(), 0x0F);
  EXPECT_EQ(s.statusLineOn, 1);
  EXPECT_EQ(s.statusForeground, 14);
  EXPECT_EQ(s.statusBackground, 5);
  EXPECT_EQ(s.pendingKeyPresent, 0);
  EXPECT_EQ(s.idleLimitMinutes, 5);
  EXPECT_EQ(s.configFileName.Str(), "door.cfg");
  EXPECT_EQ(s.idleMark, 12 * 3600);
  // Nothing is registered before the session start.
  EXPECT_EQ(observe.program.exitProc, nullptr);
}

TEST_F(DoorSessionTest, RemoteStartOpensTheLinkAndSelectsTheStatusColour) {
  auto* caller = UseRecordingCaller();
  std::vector<std::string> lines = DoorSysLines();
  lines[18] = "1440";
  WriteConfig("DOOR.SYS");
  dir.Write("DOOR.SYS", testsupport::CrLfLines(lines));
  CommandLine({"/N7"});
  StartKit();
  const auto& s = kit.session;
  EXPECT_EQ(s.localMode, 0);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.portSpeed, 38400u);
  EXPECT_EQ(s.ansiOn, 1);
  EXPECT_EQ(s.chatAllowed, 1);
  EXPECT_EQ(s.maxTimeLimit, 999);
  EXPECT_EQ(s.timeLimit, 999);
  EXPECT_EQ(s.timeLimitOn, 1);
  EXPECT_EQ(s.minTimeLeft, 1);
  EXPECT_EQ(s.nodeNumber, 7);
  EXPECT_EQ(s.userFirstName.Str(), "JANE");
  EXPECT_EQ(s.userLastName.Str(), "caller");
  EXPECT_EQ(s.currentForeground, 14);
  EXPECT_EQ(s.currentBackground, 0);
  // The line speed of the drop file, then yellow on black for the caller.
  EXPECT_EQ(caller->speeds, std::vector<std::uint32_t>{38400});
  EXPECT_EQ(caller->written, "\x1b[1;33m\x1b[40m");
  // The window leaves row 25 to the status line, which is drawn.
  auto& screen = console.grid;
  EXPECT_EQ(screen.WindowTop(), 1);
  EXPECT_EQ(screen.WindowBottom(), 24);
  EXPECT_EQ(screen.WindowLeft(), 1);
  EXPECT_EQ(screen.WindowRight(), 80);
  EXPECT_EQ(Row(25).substr(0, 8), " Node #7");
  EXPECT_EQ(observe.program.exitProc, static_cast<platform::ExitProc>(&kit));
}

// Output the caller does not take is given up after the idle limit, or when
// the caller's time is up (60 minutes here, the last of which is not used).
TEST_F(DoorSessionTest, RemoteStartLimitsBlockedOutput) {
  auto* caller = UseRecordingCaller();
  WriteConfig("DOOR.SYS");
  dir.Write("DOOR.SYS", testsupport::CrLfLines(DoorSysLines()));
  CommandLine();
  StartKit();
  EXPECT_EQ(caller->stallMs, 5 * 60000);
  const std::int64_t left = caller->endMs - platform::MonotonicMs();
  EXPECT_GT(left, 59 * 60000);
  EXPECT_LE(left, 60 * 60000);
}

TEST_F(DoorSessionTest, PlainTextCallerGetsNoColourCodes) {
  auto* caller = UseRecordingCaller();
  std::vector<std::string> lines = DoorSysLines();
  lines[19] = "NG";
  WriteConfig("DOOR.SYS");
  dir.Write("DOOR.SYS", testsupport::CrLfLines(lines));
  CommandLine();
  StartKit();
  EXPECT_EQ(kit.session.ansiOn, 0);
  EXPECT_EQ(kit.session.currentForeground, 7);
  EXPECT_EQ(caller->written, "");
  EXPECT_EQ(console.grid.TextAttr() & 0x0F, 7);
}

TEST_F(DoorSessionTest, TimeLimitAtTheStart) {
  struct Case {
    std::string minutes;
    std::int16_t limit;
    bool endsAtOnce;
  };
  const std::vector<Case> cases = {
      {"1440", 999, false}, {"999", 999, false}, {"1", 1, false}, {"0", 0, true}, {"-3", -3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    FreshKit();
    console.grid.Reset();
    observe.NewRun();
    std::vector<std::string> lines = DorinfoLines();
    lines[11] = c.minutes;
    WriteConfig("DORINFO.DEF");
    dir.Write("DORINFO1.DEF", testsupport::CrLfLines(lines));
    CommandLine();
    UseRecordingCaller();
    if (c.endsAtOnce) {
      // The status line's first drawing finds no time left.
      EXPECT_PROGRAM_END(StartKit(), 0);
    } else {
      StartKit();
    }
    EXPECT_EQ(kit.session.timeLimit, c.limit);
  }
}

TEST_F(DoorSessionTest, NoUsableChannelIsAFatalStopThatLeavesTheChannelAlone) {
  auto* caller = UseRecordingCaller();
  caller->usable = false;
  WriteConfig("DOOR.SYS");
  dir.Write("DOOR.SYS", testsupport::CrLfLines(DoorSysLines()));
  CommandLine();
  const int tones = clock.Waits(testsupport::kToneMs);
  EXPECT_PROGRAM_END(StartKit(), 1);
  EXPECT_EQ(RowTrimmed(1), "");
  EXPECT_EQ(RowTrimmed(2), "You need a FOSSIL DRIVER to run this DOOR!");
  EXPECT_EQ(console.grid.At(1, 2).attr & 0x0F, 12);
  EXPECT_EQ(clock.Waits(testsupport::kToneMs) - tones, 4);
  EXPECT_EQ(clock.MonotonicMs(), 1400);
  // The exit handler ran with localMode 0, yet nothing reached the channel.
  EXPECT_EQ(kit.session.localMode, 0);
  EXPECT_EQ(caller->calls, std::vector<std::string>{"Usable"});
}

// A handler registered before the kit's: it notes that it ran.
struct EarlierHandler final : platform::ExitHandler {
  std::vector<std::string>* log = nullptr;
  void RunAtExit() override {
    if (log) log->push_back("earlier handler");
  }
};

TEST_F(DoorSessionTest, ExitHandlerResetsTheCallerDrainsAndReleases) {
  struct Case {
    std::string what;
    bool remote;
    bool start;
  };
  const std::vector<Case> cases = {
      {"remote session", true, true},
      {"local session", false, true},
      {"ended before the session start", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRun();
    std::vector<std::string> log;
    EarlierHandler earlier;
    earlier.log = &log;
    observe.program.exitProc = &earlier;
    auto* caller = UseRecordingCaller();
    std::vector<std::string> lines = DoorSysLines();
    if (!c.remote) lines[0] = "COM0:";
    WriteConfig("DOOR.SYS");
    dir.Write("DOOR.SYS", testsupport::CrLfLines(lines));
    CommandLine();
    if (c.start) {
      StartKit();
    } else {
      kit::KitInitialise(kit);
    }
    caller->calls.clear();
    caller->written.clear();
    EXPECT_PROGRAM_END(platform::Halt(0), 0);
    if (c.remote && c.start) {
      EXPECT_EQ(caller->written, "\x1b[0m");
      EXPECT_EQ(caller->calls, (std::vector<std::string>{"WriteBlock", "Drain", "Release"}));
    } else {
      EXPECT_TRUE(caller->calls.empty());
    }
    // The handler registered before the kit's still runs, after it.
    EXPECT_EQ(log, std::vector<std::string>{"earlier handler"});
  }
}

TEST_F(DoorSessionTest, ACallerOnASocketGetsTheResetAtTheEnd) {
  StartRemoteSession();
  EXPECT_EQ(CallerReceived(), "\x1b[1;33m\x1b[40m");
  // The caller keeps reading while the door drains its output at the end.
  std::string atEnd;
  std::thread reader([&] {
    for (int i = 0; i < 1000 && atEnd.find("\x1b[0m") == std::string::npos; ++i) {
      atEnd += CallerReceived();
      usleep(10000);
    }
  });
  EXPECT_PROGRAM_END(platform::Halt(0), 0);
  reader.join();
  EXPECT_EQ(atEnd, "\x1b[0m");
}

TEST_F(DoorSessionTest, ElapsedTime) {
  struct Case {
    int now[3], from[3];
    int hours, minutes, seconds;
  };
  const std::vector<Case> cases = {
      {{10, 0, 0}, {10, 0, 0}, 0, 0, 0},   {{11, 30, 15}, {10, 0, 0}, 1, 30, 15},
      {{0, 10, 0}, {23, 50, 0}, 0, 20, 0}, {{10, 1, 58}, {10, 0, 59}, 0, 0, 59},
      {{10, 1, 59}, {10, 0, 59}, 0, 1, 0}, {{9, 59, 59}, {10, 0, 0}, 23, 59, 59},
  };
  for (const Case& c : cases) {
    kit::Elapsed e =
        kit::ElapsedTime(c.now[0], c.now[1], c.now[2], c.from[0], c.from[1], c.from[2]);
    EXPECT_EQ(e.hours, c.hours) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
    EXPECT_EQ(e.minutes, c.minutes) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
    EXPECT_EQ(e.seconds, c.seconds) << c.now[0] << ":" << c.now[1] << ":" << c.now[2];
  }
}

// Minutes used count the time gone since the start in whole minutes, the
// seconds ticking with the time of day's (a session started at 10:00:59 has
// used its first minute at 10:01:59), across midnight too.
TEST_F(DoorSessionTest, MinutesCountOnlyWhenComplete) {
  struct Case {
    int start[3], now[3];
    std::int16_t used;
  };
  const std::vector<Case> cases = {
      {{23, 50, 0}, {0, 10, 0}, 20},
      {{10, 0, 59}, {10, 1, 58}, 0},
      {{10, 0, 59}, {10, 1, 59}, 1},
      {{12, 0, 0}, {14, 0, 0}, 120},
  };
  for (const Case& c : cases) {
    clock.Set(c.start[0], c.start[1], c.start[2]);
    clock.Advance(470);  // a part of a second: the minutes still tick on the second
    kit::MarkSessionStart(kit);
    kit.session.timeLimit = 60;
    std::int64_t gone = ((c.now[0] * 60 + c.now[1]) * 60 + c.now[2]) -
                        ((c.start[0] * 60 + c.start[1]) * 60 + c.start[2]);
    if (gone < 0) gone += 86400;
    clock.Advance(gone * 1000 - 470);
    EXPECT_EQ(kit::MinutesUsed(kit), c.used) << c.now[0] << ":" << c.now[1];
    EXPECT_EQ(kit::MinutesLeft(kit), 60 - c.used) << c.now[0] << ":" << c.now[1];
  }
}

// The idle clock counts the seconds gone, across midnight too; the wall
// clock set back 30 s or forward 3 hours (NTP, the sysop) moves neither it
// nor the minutes used.
TEST_F(DoorSessionTest, ClocksCountTimeGoneNotTheTimeOfDay) {
  clock.Set(23, 59, 30);
  kit::MarkSessionStart(kit);
  kit.session.timeLimit = 60;
  kit::ResetIdleClock(kit);
  EXPECT_EQ(kit::IdleSeconds(kit), 0);
  clock.Advance(40000);  // 00:00:10
  EXPECT_EQ(kit::IdleSeconds(kit), 40);
  clock.Advance(289000);  // 00:04:59
  EXPECT_EQ(kit::IdleSeconds(kit), 329);
  clock.Set(0, 4, 29);
  EXPECT_EQ(kit::IdleSeconds(kit), 329);
  EXPECT_EQ(kit::MinutesLeft(kit), 55);
  clock.Set(3, 4, 29);
  EXPECT_EQ(kit::IdleSeconds(kit), 329);
  EXPECT_EQ(kit::MinutesLeft(kit), 55);
}

TEST_F(DoorSessionTest, CaseHelpersChangeOnlyAsciiLetters) {
  const std::string mixed = "aZ09 @[`{\x84\x8e\xe1-z";
  EXPECT_EQ(kit::UpperCase(mixed), "AZ09 @[`{\x84\x8e\xe1-Z");
  EXPECT_EQ(kit::LowerCase(mixed), "az09 @[`{\x84\x8e\xe1-z");
}

}  // namespace
