// The menu as a remote caller drives it: DOOR.SYS names COM1, the caller's
// terminal is on the door's standard input and output and sends ESC "[" and a
// letter for its cursor keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "door/menu.h"
#include "tests/door/door_files.h"
#include "votedata/data_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::VtermScreen;

::testing::AssertionResult BarOn(testsupport::Terminal& t, int item) {
  return t.WaitUntil(
      [item](const VtermScreen& s) {
        for (int i = 1; i <= 5; ++i) {
          bool selected = s.Foreground(33, 12 + i) == 15 && s.Background(33, 12 + i) == 1;
          if (selected != (i == item)) return false;
        }
        return true;
      },
      "the bar on item " + std::to_string(item));
}

TEST(RemoteMenu, CallersCursorKeysMoveTheBarAndOtherSequencesDoNothing) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  testsupport::Terminal& t = c.t;
  EXPECT_TRUE(t.WaitForTextAt(32, 13, "     add a topic    "));
  ASSERT_TRUE(BarOn(t, 1));
  struct Step {
    const char* keys;
    int bar;
  } steps[] = {
      {"\x1b[A", 5},                  // up from item 1 wraps to item 5
      {"\x1b[B", 1},                  // down from item 5 wraps to item 1
      {"\x1b[C", 5},                  // right works as up
      {"\x1b[D", 1},                  // left works as down
      {"P", 2},                       // a capital P moves down, H up
      {"H", 1},       {"\x1bxy", 1},  // ESC without "[": used up, nothing moves
      {"\x1b[Z", 1},                  // ESC "[" and a letter outside A-D
      {"p\x1b[B", 2},                 // a small p does nothing
  };
  for (const Step& s : steps) {
    t.Type(s.keys);
    t.Settle();
    ASSERT_TRUE(BarOn(t, s.bar)) << "after " << testing::PrintToString(s.keys);
  }
  ASSERT_TRUE(c.Quit());
}

// A caller's Esc alone is a key of its own once 250 ms have passed without
// the rest of a sequence: the key typed after it is not lost. A sequence
// that comes slowly, byte by byte within the limit, is still one key.
TEST(RemoteMenu, ALoneEscapeDoesNotSwallowTheNextKey) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  testsupport::Terminal& t = c.t;
  ASSERT_TRUE(t.WaitForTextAt(32, 13, "     add a topic    "));
  ASSERT_TRUE(BarOn(t, 1));
  t.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.Type("[");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.Type("B");
  ASSERT_TRUE(BarOn(t, 2));
  t.Type("\x1bOB");  // the cursor key in application mode
  ASSERT_TRUE(BarOn(t, 3));
  t.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(c.Quit());
}

// With a coloured normal background the menu shows where each item ends: the
// first drawing and every item the bar leaves carry one blank after the 20
// characters, a redraw does not; an item clears the menu rows in background 0.
TEST(RemoteMenu, ItemWidthsShowInTheNormalBackground) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller", {{19, "07/02,15/01"}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  testsupport::Terminal& t = c.t;
  // The backgrounds of column 51 (an item's last character) and 52 (the
  // blank after it) on each menu row: k black, b blue, g green.
  auto ends = [&t]() {
    std::string out;
    for (int row = 13; row <= 17; ++row)
      for (int column : {51, 52}) out += "kbgcrmyw"[t.screen().Background(column, row) & 7];
    return out;
  };
  auto endsAre = [&](const std::string& want, const char* when) {
    return t.WaitUntil([&](const VtermScreen&) { return ends() == want; },
                       std::string(when) + ": item ends " + want);
  };
  EXPECT_TRUE(endsAre("bbgggggggg", "first drawing"));
  c.Choose(3);  // no topics: the item tells so and waits for a key
  ASSERT_TRUE(t.WaitForText("[ press any key ]"));
  for (int row = 13; row <= 17; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(t.screen().Background(column, row), 0) << column << "," << row << "\n" << t.Dump();
  t.Type(" ");
  EXPECT_TRUE(endsAre("gkgkbbgkgk", "after the redraw"));
  t.Type("H");
  EXPECT_TRUE(endsAre("gkbbgggkgk", "after the bar moved up"));
  ASSERT_TRUE(c.Quit());
}

// A caller without ANSI gets no colour, cursor or clear sequences: the items
// follow one another from wherever the cursor stands, the keys still work,
// and the items write their lines in the same order as with ANSI.
TEST(RemoteMenu, ACallerWithoutAnsiGetsTheMenuAndItemsAsPlainText) {
  DoorFiles dir;
  dir.WriteStrings({{17, ""}});  // no screen file (showing one always sends colours)
  dir.WriteConfig("DOOR.SYS");
  dir.WriteDoorSys("Ann Caller", "NG");
  dir.AddTopic({"Kept", "Bob", {"a", "b"}, {}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  std::string items, wide;
  for (std::string_view item : door::kMenuItems) {
    items += item;
    wide += std::string(item) + " ";
  }
  const std::string centredTop = std::string(33, ' ') + "press q to quit";
  ASSERT_TRUE(c.Next("\r\n" + centredTop + wide + "     add a topic     "));
  c.t.Type("P\r");  // down to "list any topic" and start it
  ASSERT_TRUE(c.Next("     add a topic        list any topic    " + std::string(400, ' ') +
                     "\r\n1. Kept\r\n\r\nShow choices from which topic? (1-1): "));
  c.t.Type("0\r");
  ASSERT_TRUE(c.Next("0\r\n\r\n" + centredTop + items + "   list any topic    "));

  // A vote, then the results: every line end in its place, the counts
  // straight after the choice, as the cursor cannot move to column 65.
  const std::string heading = std::string(35, ' ') + "Kept - Bob\r\n\r\n";
  c.t.Type("PP\r");
  ASSERT_TRUE(c.Next(std::string(400, ' ') + "\r\n* 1. Kept\r\n\r\nVote on which topic? (1-1): "));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("1\r\n\r\n" + heading +
                     "1: a\r\n2: b\r\n3: Add your own choice\r\n\r\nSelect which choice? (1-3): "));
  c.t.Type("2\r");
  ASSERT_TRUE(c.Next("2\r\n\r\n" + centredTop + items + "  vote on one topic  "));
  c.t.Type("H\r");
  ASSERT_TRUE(
      c.Next(std::string(400, ' ') + "\r\n1. Kept\r\n\r\nSee results on which topic? (1-1): "));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("1\r\n\r\n" + heading + "1: avotes(0/0%)\r\n2: bvotes(1/100%)\r\n" +
                     std::string(32, ' ') + "[ press any key ]"));
  c.t.Type(" ");
  ASSERT_TRUE(c.Next(centredTop + items + "     see results     "));
  EXPECT_EQ(c.Output().find('\x1b'), std::string::npos);
  ASSERT_TRUE(c.Quit());
}

TEST(RemoteMenu, MaintenanceMessageWhenTheEditorHoldsTheFiles) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Kept", "Bob", {"a", "b"}, {1}});
  dir.AddVote(0, 1, "Bob");
  std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
  votedata::DataFiles editor;
  ASSERT_EQ(votedata::OpenDataFiles(editor, dir.Path() + "/", /*exclusive=*/true),
            votedata::SessionOpen::kOpened);

  RemoteCaller c(dir);
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  EXPECT_TRUE(c.t.WaitForText("The voting booth is closed for maintenance."));
  // It reaches the caller before the pause that gives time to read it, not
  // only with the colour reset that the end of the door sends.
  EXPECT_EQ(c.Output().find("\x1b[0m"), std::string::npos) << testing::PrintToString(c.Output());
  testsupport::ExitStatus s = c.t.WaitForExit();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The sysop finds it in the host's log (standard error), without colour codes.
  EXPECT_EQ(c.t.process().Stderr(),
            "The voting booth is closed for maintenance.  Please try again later.\n");
  EXPECT_EQ(dir.Read("KIVOR1.DAT"), topics);
  EXPECT_EQ(dir.Read("KIVOR2.DAT"), votes);
}

TEST(RemoteMenu, AFileThatCannotBeOpenedIsNeverCreatedAnew) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  ASSERT_EQ(mkdir(dir.File("KIVOR1.DAT").c_str(), 0755), 0);  // there, but no record file

  RemoteCaller c(dir);
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  EXPECT_TRUE(c.t.WaitForText("The voting booth is closed for maintenance."));
  EXPECT_EQ(c.t.WaitForExit().code, 0);
  EXPECT_FALSE(dir.Exists("KIVOR2.DAT"));
}

TEST(RemoteMenu, MissingDataFilesAreCreatedEmpty) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 0);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 0);
}

}  // namespace
