// The status line on row 25 and the sysop chat.
#include "doorkit/terminal/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/console.h"
#include "tests/doorkit/terminal/terminal_fixture.h"

namespace {

using testsupport::Esc;
using testsupport::TickingKeyboard;

class StatusLineTest : public testsupport::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    kit.session.statusLineOn = 1;
    kit.session.statusNeedsRedraw = 1;
    kit.session.timeLimitOn = 1;
    kit.session.minTimeLeft = 1;
    kit.session.startHour = 12;  // the clock stands at 12:00:00: no minute used yet
    kit.session.userName = "Jane Caller";
  }
  // Row 25 as it should read.
  static std::string Expected(int node, std::string_view name, std::string_view time) {
    std::string row(80, ' ');
    auto put = [&row](int column, std::string_view text) {
      const auto from = static_cast<std::size_t>(column - 1);
      for (std::size_t i = 0; i < text.size() && from + i < row.size(); ++i)
        row[from + i] = text[i];
    };
    put(1, " Node #" + std::to_string(node));
    put(10, "\xFA");
    put(12, name);
    put(43, " \xFA ");
    put(46, "ALT-C to Chat");
    put(59, " \xFA ");
    put(62, "Time Left:");
    put(73, time);
    return row;
  }
};

TEST_F(StatusLineTest, CellsAndColours) {
  struct Case {
    int node;
    std::int16_t minutes;
    std::string time;
  };
  const std::vector<Case> cases = {
      {3, 45, "45 mins"},    {5, 120, "120mins"}, {1, 5, "5  mins"},
      {255, 999, "999mins"}, {9, 10, "10 mins"},  {100, 1, "1  mins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    kit.session.nodeNumber = static_cast<std::uint8_t>(c.node);
    kit.session.timeLimit = c.minutes;
    kit.session.statusNeedsRedraw = 1;
    kit::UpdateStatusLine(kit);
    // A node of three digits has its last one drawn over by the dot.
    EXPECT_EQ(Row(25), Expected(c.node, "Jane Caller", c.time));
    EXPECT_EQ(kit.session.statusNeedsRedraw, 0);
  }
  // Yellow on magenta, the dots cyan on magenta.
  for (int col = 1; col <= 80; ++col) {
    const bool dot = col == 10 || (col >= 43 && col <= 45) || (col >= 59 && col <= 61);
    EXPECT_EQ(CellAt(col, 25).attr, dot ? 3 + 16 * 5 : 14 + 16 * 5) << col;
  }
}

TEST_F(StatusLineTest, OnlyTheTimeFieldIsRedrawnAndANumberThatDoesNotFitLeavesIt) {
  kit.session.timeLimit = 45;
  kit::UpdateStatusLine(kit);
  console.grid.PutCell(2, 25, 'x', 7);
  kit.session.timeLimit = 44;
  kit::UpdateStatusLine(kit);
  EXPECT_EQ(CellAt(2, 25).ch, 'x');
  EXPECT_EQ(Row(25).substr(72, 7), "44 mins");
  kit.session.timeLimit = 1000;
  kit::UpdateStatusLine(kit);
  EXPECT_EQ(Row(25).substr(72, 7), "44 mins");
  kit.session.timeLimitOn = 0;
  kit.session.timeLimit = -3;
  kit::UpdateStatusLine(kit);
  EXPECT_EQ(Row(25).substr(72, 7), "44 mins");
}

TEST_F(StatusLineTest, ALongNameRunsIntoTheLaterFields) {
  kit.session.timeLimit = 45;
  const std::string name(62, 'N');
  kit.session.userName = name;
  kit::UpdateStatusLine(kit);
  std::string expected = Expected(0, "", "45 mins");
  for (int col = 12; col <= 73; ++col) {
    const bool drawnOver = (col >= 43 && col <= 71) || col == 73;
    if (!drawnOver) expected[static_cast<std::size_t>(col - 1)] = 'N';
  }
  EXPECT_EQ(Row(25), expected);
}

TEST_F(StatusLineTest, OutOfTimeEndsTheSession) {
  Remote();
  kit.session.timeLimit = 1;
  kit::UpdateStatusLine(kit);  // one minute left: goes on
  EXPECT_EQ(Sent(), "");
  clock.Advance(60000);
  EXPECT_PROGRAM_END(kit::UpdateStatusLine(kit), 0);
  EXPECT_EQ(Row(25).substr(72, 7), "0  mins");
  EXPECT_EQ(RowTrimmed(1), "You ran out of time!");
  EXPECT_EQ(Sent(), "\r\n");  // the caller sees only the line end

  // Without the time limit the session goes on.
  observe.NewRun();
  kit.session.timeLimitOn = 0;
  kit::UpdateStatusLine(kit);
}

TEST_F(StatusLineTest, WriteDirectGoesOnInTheNextRowAndNeverTouchesTheCursor) {
  Remote();
  console.grid.GotoXY(5, 5);
  kit::WriteDirect(kit, 79, 3, "abcd", 1, 2);
  EXPECT_EQ(CellAt(79, 3).ch, 'a');
  EXPECT_EQ(CellAt(80, 3).ch, 'b');
  EXPECT_EQ(CellAt(1, 4).ch, 'c');
  EXPECT_EQ(CellAt(2, 4).ch, 'd');
  EXPECT_EQ(CellAt(2, 4).attr, 1 + 16 * 2);
  kit::WriteDirect(kit, 80, 25, "xy", 7, 0);  // past the last cell it is lost
  EXPECT_EQ(CellAt(80, 25).ch, 'x');
  EXPECT_EQ(Cursor(), std::make_pair(5, 5));
  EXPECT_EQ(Sent(), "");
}

// The chat's own bytes, without the screen put back at its end (that has
// tests of its own, tests/door/chat_restore_test.cpp).
class ChatTest : public testsupport::TerminalTest {
 protected:
  ChatTest() { kit.settings.Set("terminal", "chat_restore", "off"); }
  static std::string Banner() {
    return Esc("[40m") + "\r\n" + Esc("[0;34m") + "[" + Esc("[1;34m") +
           "You are now in CHAT, ALT-C quits" + Esc("[0;34m") + "]\r\n" + Esc("[1;34m");
  }
  static std::string Farewell() { return Esc("[1;35m") + "Chat with ya later..\r\n"; }
};

TEST_F(ChatTest, TheColourChangesOnlyWhenTheOtherSideTypes) {
  Remote();
  TickingKeyboard ticking(clock, 10);
  console.UseKeyboard(&ticking);
  const std::int64_t now = clock.MonotonicMs();
  ticking.TypeAt(now, "a");
  CallerTypes("bc");
  ticking.TypeAt(now + 500, "d");
  ticking.TypeAt(now + 600, "\x1b");
  kit::SysopChat(kit);
  EXPECT_EQ(Sent(),
            Banner() + "a" + Esc("[1;31m") + "bc" + Esc("[1;34m") + "d" + "\r\n" + Farewell());
  console.UseKeyboard(&keyboard);
}

TEST_F(ChatTest, EscapeFromTheCallerEndsTheChat) {
  Remote();
  CallerTypes("hi \r\x1b");
  kit::SysopChat(kit);
  // Enter also moves down a line; no word is open at the end.
  EXPECT_EQ(Sent(), Banner() + Esc("[1;31m") + "hi \r\n" + Farewell());
  EXPECT_EQ(kit.session.chatEndRequested, 0);
}

TEST_F(ChatTest, ACallersCursorKeyIsNoTextAndDoesNotEndTheChat) {
  Remote();
  CallerTypes("a\x1b[Ab\x1b");
  kit::SysopChat(kit);
  EXPECT_EQ(Sent(), Banner() + Esc("[1;31m") + "ab" + "\r\n" + Farewell());
}

TEST_F(ChatTest, BackspaceIsEchoedAsBackspaceBlankBackspace) {
  Remote();
  CallerTypes("ab\b\x1b");
  kit::SysopChat(kit);
  EXPECT_EQ(Sent(), Banner() + Esc("[1;31m") + "ab\b \b" + "\r\n" + Farewell());
}

TEST_F(ChatTest, WordWrapAtTheRightEdge) {
  struct Case {
    const char* name;
    std::string keys;
    std::string row3, row4;
  };
  std::string words;
  for (int i = 0; i < 7; ++i) words += "aaaaaaaaa ";
  const std::vector<Case> cases = {
      // The word that meets column 79 moves to the next line whole.
      {"short word", words + "bbbbbbbbbb", words.substr(0, 69), "bbbbbbbbbb"},
      // A word of more than 20 characters is left to the screen's own wrap.
      {"long word", "x " + std::string(80, 'c'), "x " + std::string(78, 'c'), "cc"},
      // No blank on the line yet: only a new line, the word stays where it is.
      {"no blank", std::string(9, '\t') + "abcdefgh", std::string(71, ' ') + "abcdefg", "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKit();
    kit.settings.Set("terminal", "chat_restore", "off");
    kit.session.idleLimitMinutes = 5;
    console.grid.Reset();
    console.grid.SetWindow(1, 1, 80, 24);
    Local();
    keyboard.Type(c.keys);
    keyboard.Type("\x1b");
    kit::SysopChat(kit);
    EXPECT_EQ(RowTrimmed(3), c.row3);
    EXPECT_EQ(RowTrimmed(4), c.row4);
    EXPECT_EQ(RowTrimmed(5), "Chat with ya later..");
  }
}

}  // namespace
