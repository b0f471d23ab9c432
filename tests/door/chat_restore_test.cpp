// The sysop's chat gives the caller's screen back: a remote caller at the
// menu, the sysop in `kivor /SPY1` beside it; after the chat both screens are
// what they were before it, cell for cell, and the door goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::Terminal;
using testsupport::VtermScreen;

// Every cell of rows 1 to `rows`: its text and colours (a blank shows no
// foreground, so only its background counts).
std::vector<std::string> Cells(const VtermScreen& s, int rows) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r) {
    std::string row = s.RowText(r) + "|";
    for (int c = 1; c <= s.Columns(); ++c) {
      const bool blank = s.Text(c, r, 1) == " ";
      row += blank ? '-' : static_cast<char>('a' + s.Foreground(c, r));
      row += static_cast<char>('a' + s.Background(c, r));
    }
    out.push_back(row);
  }
  return out;
}

void ChatAndCompare(DoorFiles& dir, std::string_view screenText, std::string_view keys,
                    std::string_view keysAfter, std::string_view textAfter) {
  Terminal caller(testsupport::TerminalEncoding::kCp437);
  testsupport::ProcessOptions o = dir.OnSocket();
  o.rows = 24;
  ASSERT_TRUE(caller.Start(o)) << caller.Error();
  ASSERT_TRUE(doortest::WaitForMenu(caller));
  if (!keys.empty()) caller.Type(keys);
  ASSERT_TRUE(caller.WaitForText(screenText));
  for (int i = 0; i < 1500 && !dir.Exists("nodes/1.sock"); ++i) usleep(10000);
  Terminal sysop;
  ASSERT_TRUE(sysop.Start(dir.Options({"/SPY1"}))) << sysop.Error();
  ASSERT_TRUE(sysop.WaitForText(screenText));
  caller.Settle();
  sysop.Settle();
  const std::vector<std::string> callerBefore = Cells(caller.screen(), 24);
  const std::vector<std::string> sysopBefore = Cells(sysop.screen(), 24);
  const testsupport::Position cursorBefore = caller.screen().Cursor();

  sysop.PressAlt('c');
  // Each side's banner names its own key.
  ASSERT_TRUE(caller.WaitForText("[You are now in CHAT, ESC quits]"));
  ASSERT_TRUE(sysop.WaitForText("[You are now in CHAT, ALT-C quits]"));
  sysop.Type("hello there");
  ASSERT_TRUE(caller.WaitForText("hello there"));
  caller.Type("hi");
  ASSERT_TRUE(sysop.WaitForText("hello therehi"));
  caller.Type("\x1b");

  EXPECT_TRUE(caller.WaitUntil([&](const VtermScreen& s) { return Cells(s, 24) == callerBefore; },
                               "the caller's screen as before the chat"));
  EXPECT_TRUE(sysop.WaitUntil([&](const VtermScreen& s) { return Cells(s, 24) == sysopBefore; },
                              "the sysop's screen as before the chat"));
  EXPECT_EQ(caller.screen().Cursor().column, cursorBefore.column);
  EXPECT_EQ(caller.screen().Cursor().row, cursorBefore.row);

  // The door goes on where it was.
  caller.Type(keysAfter);
  EXPECT_TRUE(caller.WaitForText(textAfter));

  sysop.Type("\x1d");
  sysop.WaitForExit();
}

TEST(ChatRestore, TheMenuComesBackCellForCellAndTheDoorGoesOn) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Lunch?", "Ann Caller", {"Pizza", "Soup"}, {1, 2}});
  ChatAndCompare(dir, "vote for everything", "", "\x1b[B\r", "Show choices from which topic?");
}

TEST(ChatRestore, AHalfTypedAnswerComesBackToo) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Lunch? \xB3 \xDB", "Ann Caller", {"Pizza", "Soup"}, {1, 2}});
  ChatAndCompare(dir, "which topic", "\x1b[B\x1b[B\r", "1\r", "Pizza");
}

}  // namespace
