// KIVOR.INI at the start of both programs: a line neither takes stops the
// door before the caller gets a byte, and the editor before it opens a file.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;

TEST(KivorIniStart, ABadLineStopsTheDoorAndTheEditorNamingIt) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.Write("kivor.ini", "[terminal]\r\ncharset = cp437\r\nsparkles = on\r\n");
  const std::string message = "KIVOR.INI line 3: unknown key \"sparkles\" in [terminal]";

  testsupport::Process door;
  ASSERT_TRUE(door.Start(dir.OnSocket())) << door.Error();
  testsupport::ExitStatus s = door.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 1) << s.Describe();
  EXPECT_NE(door.Stderr().find(message), std::string::npos) << door.Stderr();
  EXPECT_EQ(door.Output(), "") << "the caller gets nothing";
  // The door must stop before it creates a topic file, as this directory was given none.
  EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));

  // The editor runs in the same directory, so it meets the same bad line and must give the same
  // message.
  testsupport::ProcessOptions o = dir.Options({"/CHECK"});
  o.program = KIVORED_BINARY;
  o.caller = testsupport::CallerKind::kNone;
  testsupport::Process editor;
  ASSERT_TRUE(editor.Start(o)) << editor.Error();
  s = editor.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 1) << s.Describe();
  EXPECT_NE(editor.Stderr().find(message), std::string::npos) << editor.Stderr();
}

TEST(KivorIniStart, SlashIniWritesTheDefaultsOnceAndTheDoorRunsOnThem) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  testsupport::ProcessOptions o = dir.Options({"/ini"});
  o.caller = testsupport::CallerKind::kNone;
  // Order matters: the first run finds no KIVOR.INI, writes it and exits with 0; the second finds
  // that file and must exit with 1.
  for (int expected : {0, 1}) {
    testsupport::Process p;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    testsupport::ExitStatus s = p.WaitForExit();
    EXPECT_TRUE(s.exited && s.code == expected) << s.Describe() << p.Stderr();
  }
  // Read after both runs, so the refused second one must have left the setting in place. The line
  // ends on both sides make it match only as a whole line.
  EXPECT_NE(dir.Read("KIVOR.INI").find("\r\ncharset = cp437\r\n"), std::string::npos);
  testsupport::Process door;
  ASSERT_TRUE(door.Start(dir.OnSocket())) << door.Error();
  ASSERT_TRUE(door.WaitForOutput("vote for everything")) << door.Stderr();
  door.Send("q");
  EXPECT_EQ(door.WaitForExit().code, 0);
}

}  // namespace
