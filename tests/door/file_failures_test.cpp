// The door's files when they are not what they should be: a FIFO, a device or a
// directory in a file's place, a short string table. The door never waits on
// such a file nor takes it for a missing one, and the sysop's log (standard
// error) says which file it is and why it cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::CallerKind;

// Each case starts from a complete door directory, spoils one file in it and lets the door run
// with no key sent, so a door that blocked on the file would never reach its exit.
TEST(FileFailures, WhatIsNotARegularFileStopsTheStartWithoutWaitingOnIt) {
  struct Case {
    std::string what;
    std::function<void(const DoorFiles&)> spoil;
    // 1 when KIVOR.CFG or DOOR.SYS is spoiled, and then the caller gets nothing; 0 for the string
    // table, the data files and the journal, where the caller is told.
    int code;
    std::string log;      // in standard error
    std::string caller;   // on the caller's stream ("" for nothing at all)
    std::string created;  // a file that must not have been made
  };
  // For a name SetUpRemote leaves free, since mkfifo fails on a path that exists. An ASSERT in
  // these helpers leaves only the lambda: the case still runs, with the failure recorded.
  auto fifo = [](const char* name) {
    return [name](const DoorFiles& d) { ASSERT_EQ(mkfifo(d.File(name).c_str(), 0600), 0); };
  };
  // For a file SetUpRemote has written: it has to be unlinked first, or mkfifo would fail with
  // EEXIST.
  auto replaced = [](const char* name, std::function<void(const std::string&)> make) {
    return [name, make](const DoorFiles& d) {
      ASSERT_EQ(unlink(d.File(name).c_str()), 0);
      make(d.File(name));
    };
  };
  auto asFifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
  // The link is followed on opening, so the door meets a device whose reads never end, and the
  // test needs no right to make device nodes.
  auto asZero = [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); };
  auto asDirectory = [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); };
  const std::string maintenance = "The voting booth is closed for maintenance.";
  const Case cases[] = {
      {"a FIFO as KIVOR.CFG", replaced("KIVOR.CFG", asFifo), 1,
       "HEY! Can't Load \"KIVOR.CFG\", which is the Config File!", "", ""},
      {"a FIFO as DOOR.SYS", replaced("DOOR.SYS", asFifo), 1,
       "HEY! DOOR.SYS Can't be opened for input!", "", ""},
      {"a FIFO as strings.dat", replaced("strings.dat", asFifo), 0,
       "\"strings.dat\" can't be used: not a regular file!",
       "\"strings.dat\" can't be used: not a regular file!", ""},
      {"a FIFO as KIVOR1.DAT", fifo("KIVOR1.DAT"), 0,
       "HEY! KIVOR1.DAT Can't be opened: not a regular file!", maintenance, "KIVOR2.DAT"},
      {"/dev/zero as KIVOR2.DAT", [asZero](const DoorFiles& d) { asZero(d.File("KIVOR2.DAT")); }, 0,
       "HEY! KIVOR2.DAT Can't be opened: not a regular file!", maintenance, "KIVOR1.DAT"},
      {"a directory as KIVOR1.DAT",
       [asDirectory](const DoorFiles& d) { asDirectory(d.File("KIVOR1.DAT")); }, 0,
       "HEY! KIVOR1.DAT Can't be opened: Is a directory!", maintenance, "KIVOR2.DAT"},
      {"a directory as KIVOR.JNL",
       [asDirectory](const DoorFiles& d) { asDirectory(d.File("KIVOR.JNL")); }, 0,
       "HEY! KIVOR.JNL Can't be opened: Is a directory!", maintenance, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    // Only after SetUpRemote: `replaced` unlinks files that must exist by then, and writing the
    // set-up through a FIFO could block the test itself.
    c.spoil(dir);
    testsupport::Process p;
    ASSERT_TRUE(p.Start(dir.OnSocket())) << p.Error();
    const testsupport::ExitStatus s = p.WaitForExit();
    EXPECT_TRUE(s.exited) << s.Describe();
    EXPECT_EQ(s.code, c.code);
    EXPECT_NE(p.Stderr().find(c.log), std::string::npos) << p.Stderr();
    // Empty needs its own comparison, because find("") succeeds on any output.
    if (c.caller.empty()) {
      EXPECT_EQ(p.Output(), "");
    } else {
      EXPECT_NE(p.Output().find(c.caller), std::string::npos) << p.Output();
    }
    // With one data file unusable the other must not appear either: a FIFO as KIVOR1.DAT leaves no
    // KIVOR2.DAT behind.
    if (!c.created.empty()) {
      EXPECT_FALSE(dir.Exists(c.created));
    }
  }
}

// Unlike the files above, the title screen is optional: the session goes on to the menu and ends
// normally on "q".
TEST(FileFailures, ATitleScreenThatIsNotARegularFileIsAMissingOneAndTheLogSaysWhy) {
  struct Case {
    const char* what;
    // Gets the full path and needs no unlink, as SetUpRemote writes no kivor.ans.
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"/dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file"},
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    c.make(dir.File("kivor.ans"));
    testsupport::Process p;
    ASSERT_TRUE(p.Start(dir.OnSocket())) << p.Error();
    ASSERT_TRUE(p.WaitForOutput("Missing! Please tell the SysOp.")) << p.Output();
    ASSERT_TRUE(p.WaitForOutput("vote for everything")) << p.Output();
    p.Send("q");
    const testsupport::ExitStatus s = p.WaitForExit();
    EXPECT_TRUE(s.exited) << s.Describe();
    EXPECT_EQ(s.code, 0);
    // The closing "!\n" pins the end of the line, so nothing may follow the reason.
    EXPECT_NE(p.Stderr().find(std::string("HEY! kivor.ans Can't be shown: ") + c.why + "!\n"),
              std::string::npos)
        << p.Stderr();
    // The caller reads only that the screen is missing; the reason stays in the log.
    EXPECT_EQ(p.Output().find("Can't be shown"), std::string::npos);
  }
}

TEST(FileFailures, AShortStringTableSaysSoBeforeTheSessionStarts) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  const std::string strings = dir.Read("strings.dat");
  // Cuts inside the 13th record: with 151-byte records, 12 * 151 + 40 = 1852 bytes remain. The
  // partial record does not count, hence "after 12" below.
  dir.Write("strings.dat", strings.substr(0, 12 * door::kStringRecordSize + 40));
  testsupport::Process p;
  ASSERT_TRUE(p.Start(dir.OnSocket())) << p.Error();
  const testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe();
  EXPECT_EQ(s.code, 0);
  const std::string said = "\"strings.dat\" can't be used: it ends after 12 of its 25 strings!";
  EXPECT_NE(p.Output().find(said), std::string::npos) << p.Output();
  // The log repeats the caller's sentence and adds the command that mends the table.
  EXPECT_NE(p.Stderr().find(said + "  please run \"kivor /string\" to recompile the strings!"),
            std::string::npos)
      << p.Stderr();
  EXPECT_EQ(p.Output().find("Runtime error"), std::string::npos) << p.Output();
  // The table is checked before the data files are created, so a refused start leaves none.
  EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
}

TEST(FileFailures, AConfigurationErrorIsShownAtTheTerminalTheDoorWasStartedAt) {
  DoorFiles dir;
  // The string table must be there: in an empty directory the door stops earlier, with the
  // missing-strings message and exit code 0. KIVOR.CFG is left out on purpose.
  dir.WriteStrings();
  testsupport::ProcessOptions o = dir.Options();
  o.caller = CallerKind::kPty;
  // Standard error joins the terminal's output, so the message is looked for in Output() and not
  // in Stderr().
  o.stderr_mode = testsupport::StderrMode::kMerge;
  testsupport::Process p;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  const testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_EQ(s.code, 1);
  EXPECT_NE(p.Output().find("HEY! Can't Load \"KIVOR.CFG\", which is the Config File!"),
            std::string::npos)
      << p.Output();
}

}  // namespace
