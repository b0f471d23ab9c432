// Keys from both sides, the line editor, the input field, the yes/no bar, and
// the watch of the key wait: idle limit, time limit, lost carrier, sysop keys.
#include "doorkit/terminal/input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/terminal/output.h"
#include "platform/console.h"
#include "platform/program.h"
#include "tests/doorkit/terminal/terminal_fixture.h"
#include "tests/support/keys.h"

namespace {

using testsupport::Esc;
using testsupport::TickingKeyboard;

constexpr std::uint8_t kAltC = 0x2E;
constexpr std::uint8_t kAltH = 0x23;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kRight = 77;

class InputTest : public testsupport::TerminalTest {
 protected:
  std::int64_t Ms() { return clock.MonotonicMs(); }
};

TEST_F(InputTest, LocalExtendedKeyGivesZeroThenItsScanCodeWithoutWaiting) {
  Remote();
  keyboard.Type(testsupport::ExtendedKey(kUp));
  EXPECT_EQ(kit::GetKey(kit), 0);
  EXPECT_EQ(keyboard.Left(), 0u);
  // The scan code comes back at once: no round runs, so the caller's byte
  // waiting meanwhile is not taken by this call.
  CallerTypes("x");
  EXPECT_EQ(kit::GetKey(kit), 'H');
  EXPECT_EQ(kit::GetKey(kit), 'x');
  EXPECT_EQ(kit.session.lastKeyRemote, 1);

  // A lone 0 is a key of its own.
  keyboard.Type(std::string_view("\0", 1));
  EXPECT_EQ(kit::GetKey(kit), 0);
  EXPECT_EQ(kit.session.pendingKeyPresent, 0);
}

TEST_F(InputTest, TheLocalKeyWinsTheRoundAndTheCallersByteIsKept) {
  Remote();
  CallerTypes("r");
  keyboard.Type("l");
  EXPECT_EQ(kit::GetKey(kit), 'l');
  EXPECT_EQ(kit.session.lastKeyRemote, 0);
  EXPECT_EQ(kit::GetKey(kit), 'r');
  EXPECT_EQ(kit.session.lastKeyRemote, 1);
}

TEST_F(InputTest, AltCOutsideChatRunsTheChatAndTheWaitGoesOn) {
  Remote();
  kit.settings.Set("terminal", "chat_restore", "off");
  keyboard.Type(testsupport::ExtendedKey(kAltC));
  keyboard.Type("hi");
  keyboard.Type(testsupport::ExtendedKey(kAltC));
  keyboard.Type("z");
  EXPECT_EQ(kit::GetKey(kit), 'z');
  EXPECT_EQ(kit.session.inChat, 0);
  EXPECT_EQ(kit.session.chatEndRequested, 0);
  EXPECT_EQ(Sent(), Esc("[40m") + "\r\n" + Esc("[0;34m") + "[" + Esc("[1;34m") +
                        "You are now in CHAT, ALT-C quits" + Esc("[0;34m") + "]\r\n" +
                        Esc("[1;34m") + "hi\r\n" + Esc("[1;35m") + "Chat with ya later..\r\n");
}

TEST_F(InputTest, AltCInsideChatGivesTheDotAndAsksForTheEnd) {
  Remote();
  kit.session.inChat = 1;
  keyboard.Type(testsupport::ExtendedKey(kAltC));
  EXPECT_EQ(kit::GetKey(kit), '.');
  EXPECT_EQ(kit.session.chatEndRequested, 1);
}

TEST_F(InputTest, AltCWithChatNotAllowedIsAnOrdinaryExtendedKey) {
  Remote();
  kit.session.chatAllowed = 0;
  keyboard.Type(testsupport::ExtendedKey(kAltC));
  EXPECT_EQ(kit::GetKey(kit), 0);
  EXPECT_EQ(kit::GetKey(kit), kAltC);
  EXPECT_EQ(Sent(), "");
}

TEST_F(InputTest, AltHDropsTheCallerAndTheSessionEndsAsHungUp) {
  Remote();
  keyboard.Type(testsupport::ExtendedKey(kAltH));
  EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
  EXPECT_GE(Ms(), 1000);  // the pause after dropping the line
  EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
  char b;
  EXPECT_EQ(read(sv[1], &b, 1), 0);  // the caller's side sees the line go down
}

TEST_F(InputTest, AltHInALocalSessionOnlyPauses) {
  Local();
  keyboard.Type(testsupport::ExtendedKey(kAltH));
  keyboard.Type("a");
  EXPECT_EQ(kit::GetKey(kit), 'a');
  EXPECT_EQ(Ms(), 1000);
}

TEST_F(InputTest, ALostCarrierEndsTheSession) {
  struct Case {
    const char* name;
    bool remote;
    bool hangUp;  // the caller closes the line; otherwise SIGHUP
  };
  const std::vector<Case> cases = {
      {"peer closes", true, true}, {"SIGHUP", true, false}, {"SIGHUP local", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRun();
    console.grid.Reset();
    if (sv[1] < 0) NewCallerLine();
    if (c.remote)
      Remote();
    else
      Local();
    if (c.hangUp)
      CallerHangsUp();
    else
      platform::OnSignal(SIGHUP);
    EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
    EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
    if (sv[1] >= 0) {
      EXPECT_EQ(Sent(), "");  // nothing of it reaches the caller
    }
  }
}

// Each round looks at the carrier before anything else: a caller who has
// hung up is told apart from one whose time ran out at the same moment.
TEST_F(InputTest, TheCarrierIsLookedAtBeforeTheTime) {
  Remote();
  keyboard.Type("k");
  kit::GetKey(kit);  // the wait has now refreshed at this second at the latest
  clock.Advance(1000);
  kit.session.statusLineOn = 1;
  kit.session.statusNeedsRedraw = 1;
  kit.session.timeLimitOn = 1;
  kit.session.minTimeLeft = 1;
  kit.session.startHour = 12;
  kit.session.timeLimit = 0;
  CallerHangsUp();
  EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
  EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
  EXPECT_EQ(ScreenText().find("You ran out of time!"), std::string::npos);
}

TEST_F(InputTest, IdleLimitEndsAfterExactlyItsSeconds) {
  for (std::int16_t minutes : {std::int16_t{5}, std::int16_t{1}}) {
    SCOPED_TRACE(minutes);
    FreshRun();
    Remote();
    kit.session.idleLimitMinutes = minutes;
    kit.session.currentForeground = 7;
    TickingKeyboard ticking(clock, 100);
    console.UseKeyboard(&ticking);
    clock.Set(12, 0, 0);
    const std::int64_t start = Ms();
    EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
    const std::int64_t waited = Ms() - start;
    EXPECT_GE(waited, minutes * 60000);  // not a second earlier
    EXPECT_LT(waited, minutes * 60000 + 1000);
    EXPECT_EQ(Sent(), "\r\n" + Esc("[40m") + Esc("[1;31m") + "No activity in " + Esc("[1;36m") +
                          std::to_string(minutes) + Esc("[1;31m") + " minutes - quitting!\r\n");
    console.UseKeyboard(&keyboard);
  }
}

TEST_F(InputTest, AKeyJustBeforeTheIdleLimitKeepsTheSession) {
  Local();
  TickingKeyboard ticking(clock, 100);
  console.UseKeyboard(&ticking);
  const std::int64_t start = Ms();
  ticking.TypeAt(start + 299900, "k");
  EXPECT_EQ(kit::GetKey(kit), 'k');
  console.UseKeyboard(&keyboard);
}

TEST_F(InputTest, TheWaitKeepsTheStatusLineCurrentAndEndsWhenTheTimeIsUp) {
  Local();
  kit.session.statusLineOn = 1;
  kit.session.statusNeedsRedraw = 1;
  kit.session.timeLimitOn = 1;
  kit.session.minTimeLeft = 1;
  kit.session.timeLimit = 45;
  kit.session.idleLimitMinutes = 60;
  kit.session.startHour = 12;
  TickingKeyboard ticking(clock, 100);
  console.UseKeyboard(&ticking);
  const std::int64_t start = Ms();
  // Half a second after the 44th minute is complete, one minute is left.
  ticking.TypeAt(start + 44 * 60000 + 500, "a");
  EXPECT_EQ(kit::GetKey(kit), 'a');
  EXPECT_EQ(Row(25).substr(72, 7), "1  mins");
  EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
  EXPECT_GE(Ms() - start, 45 * 60000);
  EXPECT_LT(Ms() - start, 45 * 60000 + 1000);
  EXPECT_NE(ScreenText().find("You ran out of time!"), std::string::npos);
  console.UseKeyboard(&keyboard);
}

// The watch of a wait for the update lock ends the session as the key wait
// would: SIGTERM with 255, a caller gone (the line's end read from the
// descriptor, no SIGHUP), the time up and the idle limit with 0 and their
// messages; otherwise the wait goes on.
TEST_F(InputTest, TheLockWatchEndsTheSessionAsTheKeyWaitWould) {
  enum class Event { kNothing, kSigterm, kHangUp, kTimeUp, kIdle };
  for (Event event :
       {Event::kNothing, Event::kSigterm, Event::kHangUp, Event::kTimeUp, Event::kIdle}) {
    SCOPED_TRACE(static_cast<int>(event));
    FreshRun();
    if (sv[1] < 0) NewCallerLine();
    Remote();
    kit.session.statusLineOn = 1;
    kit.session.statusNeedsRedraw = 1;
    kit.session.timeLimitOn = event != Event::kIdle;
    kit.session.minTimeLeft = 1;
    kit.session.idleLimitMinutes = 2;
    kit::MarkSessionStart(kit);
    kit.session.timeLimit = event == Event::kIdle ? 60 : 1;
    kit::ResetIdleClock(kit);
    kit::SessionLockWatch watch(kit);
    EXPECT_TRUE(watch.KeepWaiting(0));
    if (event == Event::kNothing) {
      clock.Advance(59000);
      EXPECT_TRUE(watch.KeepWaiting(59000));
      continue;
    }
    if (event == Event::kSigterm) platform::OnSignal(SIGTERM);
    if (event == Event::kHangUp) CallerHangsUp();
    if (event == Event::kTimeUp) clock.Advance(60000);
    if (event == Event::kIdle) clock.Advance(120000);
    EXPECT_PROGRAM_END(watch.KeepWaiting(1000), event == Event::kSigterm ? 255 : 0);
    if (event == Event::kHangUp) {
      EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
    }
    if (event == Event::kTimeUp) {
      EXPECT_NE(ScreenText().find("You ran out of time!"), std::string::npos);
    }
    if (event == Event::kIdle) {
      EXPECT_NE(ScreenText().find("No activity in"), std::string::npos);
    }
  }
}

// After 10 s of waiting the caller is told the booth is busy, once; a key
// typed after that gives the wait up, and the key is used up.
TEST_F(InputTest, TheLockWatchTellsTheCallerTheBoothIsBusyAndAKeyGivesUp) {
  FreshRun();
  if (sv[1] < 0) NewCallerLine();
  Remote();
  kit.session.idleLimitMinutes = 5;
  kit::ResetIdleClock(kit);
  kit::SessionLockWatch watch(kit);
  EXPECT_TRUE(watch.KeepWaiting(0));
  EXPECT_TRUE(watch.KeepWaiting(kit::kBusyAfterMs - 50));
  EXPECT_EQ(CallerReceived().find("busy"), std::string::npos);
  EXPECT_TRUE(watch.KeepWaiting(kit::kBusyAfterMs));
  const std::string told = CallerReceived();
  EXPECT_NE(told.find("The booth is busy: please wait, or press a key to give up"),
            std::string::npos)
      << told;
  EXPECT_TRUE(watch.KeepWaiting(kit::kBusyAfterMs + 50));
  EXPECT_EQ(CallerReceived().find("busy"), std::string::npos);  // told once
  CallerTypes("x");
  EXPECT_FALSE(watch.KeepWaiting(kit::kBusyAfterMs + 100));
  EXPECT_FALSE(kit::InputPending(kit));
  // The next wait starts afresh.
  EXPECT_TRUE(watch.KeepWaiting(0));
  CallerTypes("y");
  EXPECT_TRUE(watch.KeepWaiting(50));
}

// Output the caller took nothing of for the idle limit is a lost carrier, and
// the log says so; output given up when the time ran out is the time-out.
TEST_F(InputTest, OutputGivenUpEndsTheSession) {
  using GaveUp = platform::Channel::GaveUp;
  for (GaveUp why : {GaveUp::kStalled, GaveUp::kTimeUp}) {
    SCOPED_TRACE(static_cast<int>(why));
    FreshRun();
    testsupport::RecordingChannel* link = UseRecordingCaller();
    kit.session.localMode = 0;
    ASSERT_TRUE(kit::FossilInit(kit));
    kit.session.statusLineOn = 1;
    kit.session.timeLimitOn = 1;
    kit.session.minTimeLeft = 1;
    kit.session.timeLimit = 1;
    kit.session.idleLimitMinutes = 5;
    kit::MarkSessionStart(kit);
    clock.Advance(60000);
    link->carrier = false;
    link->gaveUp = why;
    testing::internal::CaptureStderr();
    EXPECT_PROGRAM_END(kit::GetKey(kit), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    if (why == GaveUp::kStalled) {
      EXPECT_NE(log.find("The caller took no output for 5 minutes"), std::string::npos) << log;
      EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
    } else {
      EXPECT_NE(ScreenText().find("You ran out of time!"), std::string::npos);
    }
  }
}

TEST_F(InputTest, TheThousandthRoundRefreshesTheStatusLine) {
  Local();
  keyboard.Type(std::string(4, 'k'));
  kit::GetKey(kit);  // the status line is now as current as the clock, which stands still
  kit.session.statusLineOn = 1;
  kit.session.statusNeedsRedraw = 1;
  kit.pollCount = 998;
  kit::GetKey(kit);
  EXPECT_EQ(kit.pollCount, 999);
  EXPECT_EQ(CellAt(2, 25).ch, ' ');
  // The round that brings the count to 1000 refreshes, before its key is returned.
  kit::GetKey(kit);
  EXPECT_EQ(kit.pollCount, 0);
  EXPECT_EQ(Row(25).substr(0, 7), " Node #");

  // A refresh because the clock moved on to another second leaves the count alone.
  kit.session.statusNeedsRedraw = 1;
  console.grid.PutCell(2, 25, 'x', 7);
  kit.pollCount = 500;
  clock.Advance(1000);
  kit::GetKey(kit);
  EXPECT_EQ(CellAt(2, 25).ch, 'N');
  EXPECT_EQ(kit.pollCount, 501);
}

TEST_F(InputTest, GetTextKeyTakesOnlyTextKeys) {
  Remote();
  std::string all;
  std::string expected;
  // No control byte is text: NUL and TAB are dropped as ESC is, DEL too;
  // code page 437's upper half is text.
  for (int b = 0; b <= 255; ++b) {
    all.push_back(static_cast<char>(b));
    if (b == 8 || b == 13 || (b >= 32 && b != 127)) expected.push_back(static_cast<char>(b));
  }
  all += "E";
  expected += "E";
  CallerTypes(all);
  std::string got;
  for (std::size_t i = 0; i < expected.size(); ++i)
    got.push_back(static_cast<char>(kit::GetTextKey(kit)));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Sent(), "");  // dropped keys are not echoed either
}

TEST_F(InputTest, ReadLineEditing) {
  struct Case {
    std::string typed;
    std::string text;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"ab\tc\b\bd\r", "ad", "abc\b \b\b \bd\r\n"},  // TAB is dropped
      // DEL is dropped: a terminal sending it for backspace cannot erase.
      {"ab\x7f\r", "ab", "ab\r\n"},
      {"\bx\r", "x", "x\r\n"},
      // The caller's cursor key is one key, and no text.
      {"\x1b[A\r", "", "\r\n"},
      {"\r", "", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FreshKit();
    Remote();
    CallerTypes(c.typed);
    EXPECT_EQ(kit::ReadLine(kit), c.text);
    EXPECT_EQ(Sent(), c.echo);
  }
}

// The answer to a question about the cursor that comes late, in the middle
// of a line the caller types, is no text.
TEST_F(InputTest, ALateCursorReportIsNoPartOfALine) {
  Remote();
  CallerTypes("1\x1b[12;40R2\r");
  EXPECT_EQ(kit::ReadLine(kit), "12");
  EXPECT_EQ(Sent(), "12\r\n");
}

TEST_F(InputTest, ReadLineDropsALocalExtendedKeyAndStopsAt255) {
  Remote();
  // Neither the extended key's 0 nor its scan code's letter is text.
  keyboard.Type("a");
  keyboard.Type(testsupport::ExtendedKey(kUp));
  keyboard.Type("b\r");
  EXPECT_EQ(kit::ReadLine(kit), "ab");
  EXPECT_EQ(Sent(), "ab\r\n");
  // A NUL byte from the caller is dropped alone: the key after it stays.
  CallerTypes(std::string("c\0d\r", 4));
  EXPECT_EQ(kit::ReadLine(kit), "cd");
  EXPECT_EQ(Sent(), "cd\r\n");

  CallerTypes(std::string(300, 'a') + "\r");
  EXPECT_EQ(kit::ReadLine(kit), std::string(255, 'a'));
  EXPECT_EQ(Sent(), std::string(255, 'a') + "\r\n");
}

TEST_F(InputTest, ReadFieldDrawsTheFieldAndTheHighlightedEntry) {
  Remote();
  CallerTypes("ab\r");
  EXPECT_EQ(kit::ReadField(kit, 3, 12, 1), "ab");
  EXPECT_EQ(Sent(), Esc("[1;31m") + Esc("[44m") + "   \b\b\bab" + Esc("[0;31;44m") + Esc("[40m") +
                        "\b\bab " + Esc("[0;37m") + "\r\n" + Esc("[0;37m") + Esc("[40m"));
  EXPECT_EQ(kit.session.currentForeground, 7);
  EXPECT_EQ(kit.session.currentBackground, 0);
  EXPECT_EQ(CellAt(1, 1).ch, 'a');
  EXPECT_EQ(CellAt(3, 1).ch, ' ');
  EXPECT_EQ(CellAt(3, 1).attr, 4);
}

TEST_F(InputTest, ReadFieldHighlightColours) {
  struct Case {
    int foreground, highlight;
  };
  const std::vector<Case> cases = {{0, 8}, {8, 15}, {12, 4}, {7, 15}, {15, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground);
    FreshKit();
    console.grid.Reset();
    Remote();
    kit.session.currentBackground = 2;
    CallerTypes("x\r");
    kit::ReadField(kit, 4, c.foreground, 1);
    // The entry in the highlight colour on the surrounding background.
    for (int col = 1; col <= 4; ++col) EXPECT_EQ(CellAt(col, 1).attr, c.highlight + 16 * 2);
  }
}

TEST_F(InputTest, ReadFieldWidthLimitAndBackspace) {
  Remote();
  CallerTypes(std::string(71, 'a') + "\bZ\r");
  const std::string text = kit::ReadField(kit, 70, 7, 0);
  EXPECT_EQ(text, std::string(69, 'a') + "Z");
  const std::string sent = Sent();
  // The 71st key is neither shown nor kept; the BS then takes back the 70th.
  EXPECT_NE(sent.find(std::string(70, 'a') + "\b \bZ"), std::string::npos);
  EXPECT_EQ(sent.find(std::string(71, 'a')), std::string::npos);
}

TEST_F(InputTest, ReadFieldAsWideAsTheScreenEnds) {
  Remote();
  CallerTypes("a\r");
  EXPECT_EQ(kit::ReadField(kit, 80, 7, 0), "a");
}

TEST_F(InputTest, AskYesNo) {
  struct Case {
    std::string callerTypes;
    int localScan;  // an extended local key typed first, or 0
    bool answer;
  };
  // The last row: the cursor keys in application mode; the letters of the
  // sequences alone are no answer.
  const std::vector<Case> cases = {
      {"y\r", 0, true},       {"\r", 0, true},        {"\x1b[C\r", 0, false}, {"\r", kRight, false},
      {"N\r", 0, false},      {"n\x1b[D\r", 0, true}, {"x\r", 0, true},       {"Y\r", 0, true},
      {"\x1bOC\r", 0, false}, {"c\r", 0, true},       {"nd\r", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callerTypes + " " + std::to_string(c.localScan));
    FreshKit();
    Remote();
    if (c.localScan)
      keyboard.Type(testsupport::ExtendedKey(static_cast<std::uint8_t>(c.localScan)));
    CallerTypes(c.callerTypes);
    EXPECT_EQ(kit::AskYesNo(kit, "Sure? ", "|15Yes|07", "|15No |07"), c.answer);
    EXPECT_EQ(keyboard.Left(), 0u);
  }
}

TEST_F(InputTest, AskYesNoRedrawsTheBarInPlace) {
  Remote();
  CallerTypes("n\r");
  EXPECT_FALSE(kit::AskYesNo(kit, "Sure? ", "Yes", "No "));
  EXPECT_EQ(Sent(), Esc("[1;34m") + "Sure? Yes" + "\b\b\bNo " + "\b\b\bNo " + "\r\n");
  EXPECT_EQ(RowTrimmed(1), "Sure? No");

  CallerTypes("\r");
  EXPECT_TRUE(kit::AskYesNo(kit, "Sure? ", "Yes", "No "));
  EXPECT_EQ(Sent(), Esc("[1;34m") + "Sure? Yes\r\n");
}

TEST_F(InputTest, KeyWaitingAndInputPending) {
  Remote();
  EXPECT_FALSE(kit::InputPending(kit));
  EXPECT_FALSE(kit::KeyWaiting(kit));
  CallerTypes("c");
  EXPECT_TRUE(kit::InputPending(kit));
  EXPECT_TRUE(kit::KeyWaiting(kit));
  EXPECT_EQ(kit::GetKey(kit), 'c');  // the key was not taken by the tests
  keyboard.Type("l");
  EXPECT_TRUE(kit::InputPending(kit));
  EXPECT_TRUE(kit::KeyWaiting(kit));
  EXPECT_EQ(kit::GetKey(kit), 'l');
}

TEST_F(InputTest, KeyWaitingDrawsTheStatusLineAndWatchesIdleAndCarrier) {
  Remote();
  kit.session.statusLineOn = 1;
  kit.session.statusNeedsRedraw = 1;
  kit.session.nodeNumber = 4;
  EXPECT_FALSE(kit::KeyWaiting(kit));
  EXPECT_EQ(Row(25).substr(0, 8), " Node #4");

  // InputPending only looks: neither the idle limit nor the status line.
  kit.session.statusNeedsRedraw = 1;
  console.grid.PutCell(2, 25, 'x', 7);
  clock.Advance(300000);
  EXPECT_FALSE(kit::InputPending(kit));
  EXPECT_EQ(CellAt(2, 25).ch, 'x');
  EXPECT_PROGRAM_END(kit::KeyWaiting(kit), 0);
  EXPECT_NE(Sent().find("No activity in "), std::string::npos);

  observe.NewRun();
  kit::ResetIdleClock(kit);
  CallerHangsUp();
  EXPECT_PROGRAM_END(kit::KeyWaiting(kit), 0);
  EXPECT_NE(ScreenText().find("User Hung up!  Returning to BBS!"), std::string::npos);
}

TEST_F(InputTest, CheckIdleAtTheLimit) {
  Local();
  kit.session.idleLimitMinutes = 2;
  kit::ResetIdleClock(kit);
  clock.Advance(119999);
  kit::CheckIdle(kit);
  // The wall clock set back or forward moves nothing.
  clock.Set(3, 0, 0);
  kit::CheckIdle(kit);
  clock.Advance(1);
  EXPECT_PROGRAM_END(kit::CheckIdle(kit), 0);
}

// The real wait, with the system clock: a door blocked in it wakes for a key,
// a hang-up and SIGHUP. Run in a child, so its end is a real program end.
TEST_F(InputTest, TheBlockedWaitWakesForKeysAndHangUps) {
  enum class Event { kKey, kHangUp, kSighup };
  const std::vector<Event> events = {Event::kKey, Event::kHangUp, Event::kSighup};
  for (Event event : events) {
    SCOPED_TRACE(static_cast<int>(event));
    FreshKit();
    NewCallerLine();
    Remote();
    kit.session.idleLimitMinutes = 5;
    int err[2], ready[2];
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(sv[1]);  // the caller's end belongs to the test
      dup2(err[1], 2);
      // Real time in the child.
      platform::SystemClock systemClock;
      testsupport::Renew(console, systemClock);
      platform::InstallSignalHandlers();
      ssize_t ignored = write(ready[1], "r", 1);
      (void)ignored;
      try {
        std::uint8_t k = kit::GetKey(kit);
        _exit(k == 'k' ? 42 : 43);
      } catch (const testsupport::ProgramEnded& e) {
        _exit(e.code);
      }
      _exit(44);
    }
    close(err[1]);
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the child is waiting now
    if (event == Event::kKey)
      CallerTypes("k");
    else if (event == Event::kHangUp)
      CallerHangsUp();
    else
      kill(pid, SIGHUP);

    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the waiting door did not wake";
    ASSERT_TRUE(WIFEXITED(status));
    std::string errText;
    char buf[256];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
      errText.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    if (event == Event::kKey) {
      EXPECT_EQ(WEXITSTATUS(status), 42);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_NE(errText.find("User Hung up!  Returning to BBS!"), std::string::npos) << errText;
    }
  }
}

}  // namespace
