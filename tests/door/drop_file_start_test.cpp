// What the port and the minutes of the drop file make of a session: a remote
// caller on any COM port, a start-up error that says what is wrong with the
// file, and a local session that ends when nobody can type any more.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::CallerKind;

TEST(DropFileStart, ACallerOnCom10IsServedOnTheChannel) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.WriteDoorSys("Ann Caller", "GR", "COM10:");
  // A host serving the door on a socket as standard input and output: a
  // local session would draw nothing there.
  testsupport::Process p;
  ASSERT_TRUE(p.Start(dir.OnSocket())) << p.Error();
  ASSERT_TRUE(p.WaitForOutput("vote for everything")) << p.Stderr();
  p.Send("q");
  EXPECT_EQ(p.WaitForExit().code, 0);
}

TEST(DropFileStart, APortOrMinutesLineThatSaysNothingUsableStopsTheStart) {
  struct Case {
    std::string port, minutes;
    std::string message;
  };
  const Case cases[] = {
      {"COM99x", "60", "HEY! Line 1 of DOOR.SYS, \"COM99x\", names no COM port!"},
      {"-1", "60", "HEY! Line 1 of DOOR.SYS, \"-1\", names no COM port!"},
      {"COM1:", "99999999999", "HEY! Line 19 of DOOR.SYS, \"99999999999\", is not a number!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    dir.WriteDoorSys("Ann Caller", "GR", c.port, c.minutes);
    testsupport::Process p;
    ASSERT_TRUE(p.Start(dir.OnSocket())) << p.Error();
    testsupport::ExitStatus s = p.WaitForExit();
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 1);
    EXPECT_NE(p.Stderr().find(c.message), std::string::npos) << p.Stderr();
    EXPECT_EQ(p.Output(), "") << "the caller gets nothing";
    EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
  }
}

TEST(DropFileStart, ALocalSessionWhoseKeyboardIsAtItsEndEndsAsAtAHangUp) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.WriteDoorSys("Ann Caller", "GR", "COM0:");
  testsupport::ProcessOptions o = dir.Options();
  o.caller = CallerKind::kNone;  // standard input is /dev/null
  testsupport::Process p;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe();
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.Stderr().find("User Hung up!  Returning to BBS!"), std::string::npos) << p.Stderr();
}

}  // namespace
