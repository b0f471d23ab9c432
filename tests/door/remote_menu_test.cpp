// The menu as a remote caller drives it: DOOR.SYS names COM1, the caller's
// terminal is on the door's standard input and output and sends ESC "[" and a
// letter for its cursor keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  testsupport::ExitStatus s = c.t.WaitForExit();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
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
