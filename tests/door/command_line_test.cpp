// The door's command line as a sysop uses it: the help screen, compiling the
// string table, the default strings.txt and the missing-strings message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "door/startup.h"
#include "platform/version.h"
#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::CallerKind;
using testsupport::Process;
using testsupport::ProcessOptions;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

Outcome RunDoor(const DoorFiles& dir, std::vector<std::string> args) {
  ProcessOptions o = dir.Options(std::move(args));
  o.caller = CallerKind::kNone;
  Process p;
  EXPECT_TRUE(p.Start(o)) << p.Error();
  testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe() << "\n" << p.Stderr();
  return {s.code, p.Stdout(), p.Stderr()};
}

std::string Title() {
  return std::string(door::kTitleLine);
}

TEST(CommandLine, HelpScreenEndsWithExitCodeOneAndOpensNoFile) {
  // "/?" keeps the door's exit code 1; "--help" is the same screen with the
  // exit code 0 that Linux programs give for it.
  const std::string help = Title() +
                           "\ncommandline parameters:\n\n"
                           "  /?      = this screen\n"
                           "  /l      = local mode\n"
                           "* /bx     = lock port (x is baud to lock port at)\n"
                           "* /dx     = specify dropfile path (x is path)\n"
                           "* /n#     = specify node (# is the node number)\n"
                           "  /string = recompile strings\n\n"
                           "* = can be used in conjunction.  example: kivor /b57600 "
                           "/dc:\\bbs\\door /n1\n";
  for (auto [arg, code] : {std::pair{"/?", 1}, std::pair{"--help", 0}}) {
    SCOPED_TRACE(arg);
    DoorFiles dir;
    Outcome r = RunDoor(dir, {arg, "/L"});
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.out, help);
    EXPECT_FALSE(dir.Exists("strings.txt"));
  }
  EXPECT_TRUE(std::string(door::kTitleLine).starts_with("quillmar vote v1.30"));
}

TEST(CommandLine, VersionSwitchNamesTheDoorAndItsVersion) {
  DoorFiles dir;
  Outcome r = RunDoor(dir, {"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "kivor " + std::string(platform::kVersion) + "\n");
  EXPECT_FALSE(dir.Exists("strings.txt"));
  // Taken only as typed and only first: anything else is a session, which
  // without strings.dat is the missing-strings message.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--HELP"}, {"--Version"}, {"/L", "--help"}, {"--versions"}}) {
    SCOPED_TRACE(args[0]);
    DoorFiles other;
    Outcome s = RunDoor(other, args);
    EXPECT_EQ(s.code, 0);
    EXPECT_NE(s.out.find("does not exist!"), std::string::npos);
  }
}

TEST(CommandLine, FirstStartWritesDefaultStringsAndReportsMissingStringsDat) {
  DoorFiles dir;
  Outcome r = RunDoor(dir, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Title() +
                       "\n\n\"strings.dat\" does not exist!  please run \"kivor /string\" to "
                       "recompile the\nstrings!\n");
  std::vector<std::string> lines = dir.ReadLines("strings.txt");
  ASSERT_EQ(lines.size(), 56u);
  for (int n = 1; n <= 25; ++n)
    EXPECT_EQ(lines[static_cast<std::size_t>(n - 1)],
              door::kDefaultStrings[static_cast<std::size_t>(n - 1)])
        << n;
  EXPECT_EQ(lines[25], "");
  EXPECT_EQ(lines[26], "String Definition File: (max length of strings is 150)");
  EXPECT_EQ(lines[49], "Line 18 is the lightbar positioning xx,yy.  It must be 5 chars.. ");
  EXPECT_EQ(lines[55], "background colors.");
  // Every line ends in CR LF.
  std::string text = dir.Read("strings.txt");
  std::size_t crlf = 0, lf = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ++lf, crlf += i > 0 && text[i - 1] == '\r';
  EXPECT_EQ(lf, 56u);
  EXPECT_EQ(crlf, 56u);
  EXPECT_TRUE(text.ends_with("background colors.\r\n"));
  // No session: no data file is created.
  EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
  EXPECT_FALSE(dir.Exists("KIVOR2.DAT"));
  // A sysop's own strings.txt is never overwritten.
  dir.Write("strings.txt", "mine\r\n");
  RunDoor(dir, {});
  EXPECT_EQ(dir.Read("strings.txt"), "mine\r\n");
}

TEST(CommandLine, StringSwitchCompilesInAnyLetterCase) {
  const std::string display = Title() +
                              "\n\n100% recompiling strings - [.........................]\n"
                              "strings compiled to \"strings.dat\".\n";
  for (const char* arg : {"/string", "/String", "/STRING"}) {
    SCOPED_TRACE(arg);
    DoorFiles dir;
    Outcome r = RunDoor(dir, {arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, display);
    // No strings.txt was there: the defaults were written first, then compiled.
    ASSERT_EQ(dir.Size("strings.dat"), 25 * 151);
    std::string data = dir.Read("strings.dat");
    for (int n = 1; n <= 25; ++n) {
      std::string_view rec(data.data() + (n - 1) * 151, 151);
      std::string_view want = door::kDefaultStrings[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(static_cast<unsigned char>(rec[0]), want.size()) << n;
      EXPECT_EQ(rec.substr(1, want.size()), want) << n;
    }
  }
  // One letter more is not the switch: a session is tried, and without
  // strings.dat that is the missing-strings message.
  DoorFiles dir;
  Outcome r = RunDoor(dir, {"/STRINGS"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("does not exist!"), std::string::npos);
  EXPECT_FALSE(dir.Exists("strings.dat"));
}

TEST(CommandLine, CompileReplacesStringsDatWithExactly25RecordsOfTheFirst150Characters) {
  DoorFiles dir;
  std::vector<std::string> lines = {"short", std::string(200, 'x'), "third"};
  dir.WriteLines("strings.txt", lines);
  dir.Write("strings.dat", std::string(151 * 40, 'z'));  // an older, longer table
  Outcome r = RunDoor(dir, {"/string"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(dir.Size("strings.dat"), 25 * 151);
  std::string data = dir.Read("strings.dat");
  auto entry = [&](int n) {
    std::string_view rec(data.data() + (n - 1) * 151, 151);
    return std::string(rec.substr(1, static_cast<unsigned char>(rec[0])));
  };
  EXPECT_EQ(entry(1), "short");
  EXPECT_EQ(entry(2), std::string(150, 'x'));
  EXPECT_EQ(entry(3), "third");  // the rest of the long line is skipped, not the next line
  for (int n = 4; n <= 25; ++n) EXPECT_EQ(entry(n), "") << n;  // past the end of the file
  // The display is the usual one; standard error names the entries missing.
  EXPECT_EQ(r.out, Title() +
                       "\n\n100% recompiling strings - [.........................]\n"
                       "strings compiled to \"strings.dat\".\n");
  EXPECT_NE(r.err.find("strings.txt has no line for entries 4 to 25"), std::string::npos) << r.err;
  // A strings.txt with all 25 lines says nothing there.
  dir.WriteLines("strings.txt", std::vector<std::string>(25, "x"));
  EXPECT_EQ(RunDoor(dir, {"/string"}).err, "");
}

TEST(CommandLine, UnreadableStringsTxtIsNeitherReplacedNorCompiled) {
  // (A directory in its place: tests run as root, who can read every file.)
  DoorFiles dir;
  ASSERT_EQ(mkdir(dir.File("strings.txt").c_str(), 0755), 0);
  dir.WriteStrings();
  std::string before = dir.Read("strings.dat");
  Outcome r = RunDoor(dir, {"/STRING"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(dir.Read("strings.dat"), before);
}

}  // namespace
