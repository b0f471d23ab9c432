// DOOR.SYS and DORINFOn.DEF as the BBS writes them.
#include "doorkit/session/drop_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "doorkit/session/caller_link.h"
#include "doorkit/session/door_config.h"
#include "doorkit/session/door_session.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

using testsupport::CrLfLines;
using testsupport::DoorSysLines;
using testsupport::DorinfoLines;

// What the dispatch made of a drop file.
struct Caller {
  // The COM number less one: COM1 is 0, COM10 is 9, and the local COM0 is -1. The fields are
  // filled by position, in Dispatch and in the "jane" values, so a change of their order must be
  // made there too.
  std::int16_t port;
  std::uint8_t local;
  std::uint32_t speed;
  std::string name, first, last;
  std::int16_t security, minutes;
  // The kit's own graphics code, not the drop file's text: the cases below expect 1 for plain
  // text, 3 for ANSI and 5 for RIP.
  std::uint8_t graphics;
};

// The line tables below share one path: edit a good file, run it through Dispatch, and compare the
// resulting Caller with ExpectCaller. Tests about switches, the configuration or fatal stops
// bypass Dispatch, because it sets the node, type and path in the session by hand and expects
// ReadDropFile to return.
class DropFilesTest : public testsupport::KitTest {
 protected:
  // Runs the dispatch on a drop file in dir, the way the session start does.
  Caller Dispatch(std::uint8_t type, std::string_view fileName,
                  const std::vector<std::string>& lines) {
    // Starting over for each file keeps values read from the previous one from passing for this
    // one's.
    FreshKit();
    dir.Write(fileName, CrLfLines(lines));
    // The DORINFO file name is built from the node number, so 1 here goes with the DORINFO1.DEF
    // that DorinfoLines writes.
    kit.session.nodeNumber = 1;
    kit.session.dropFileType = type;
    // The closing slash belongs to the path: LoadDoorConfig leaves it in the same form, as the
    // test of the /D switch checks.
    kit.session.dropFilePath = dir.Path() + "/";
    kit::ReadDropFile(kit);
    // Without this, the DOOR.SYS of the table would still be there when DoorSysLines goes on to
    // write door.sys, and the search for a name in small letters would prove nothing.
    unlink(dir.File(fileName).c_str());
    const auto& s = kit.session;
    // Copied out of the session, since the next Dispatch starts with a fresh kit.
    return {s.commPort,       s.localMode,           s.portSpeed,
            s.userName.Str(), s.userFirstName.Str(), s.userLastName.Str(),
            s.securityLevel,  s.timeLimit,           s.graphicsMode};
  }
  // Compares field by field, so that a failure names the value that differs.
  void ExpectCaller(const Caller& got, const Caller& want) {
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.local, want.local);
    EXPECT_EQ(got.speed, want.speed);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.security, want.security);
    EXPECT_EQ(got.minutes, want.minutes);
    EXPECT_EQ(got.graphics, want.graphics);
  }
};

struct LineCase {
  std::string what;
  std::function<void(std::vector<std::string>&)> edit;
  // The whole caller is expected, not just the edited value, so an edit that disturbs another
  // field shows up as well.
  Caller want;
};

TEST_F(DropFilesTest, DoorSysLines) {
  const Caller jane{0, 0, 38400, "Jane Caller", "JANE", "CALLER", 100, 60, 3};
  // Works on a copy of jane, so the change for one case does not carry over into the next.
  auto with = [&](auto change) {
    Caller c = jane;
    change(c);
    return c;
  };
  // Out-of-range numbers stop at a limit and do not wrap. COM99999 is held at 32767 and, less one,
  // gives port 32766. -40000 minutes give -32768, where a 16-bit wrap would give 25536 and turn a
  // caller without time into one with plenty. In names, the first word becomes the first name and
  // the remaining words are joined without blanks, both in capitals; ESC, BEL, TAB and DEL are
  // dropped, but the byte 0x80 stays. A blank after the security level merely yields 0, while one
  // after the minutes is a fatal stop, tested further down.
  const std::vector<LineCase> cases = {
      {"a remote caller on COM1", [](auto&) {}, jane},
      {"COM2 is port 1", [](auto& l) { l[0] = "COM2:"; }, with([](Caller& c) { c.port = 1; })},
      {"COM0 is local", [](auto& l) { l[0] = "COM0:"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"COM10 is a remote caller too", [](auto& l) { l[0] = "COM10:"; },
       with([](Caller& c) { c.port = 9; })},
      {"COM1 without colon", [](auto& l) { l[0] = "COM1"; }, jane},
      {"com2: in small letters", [](auto& l) { l[0] = "com2:"; },
       with([](Caller& c) { c.port = 1; })},
      {"COM00: is local", [](auto& l) { l[0] = "COM00:"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"a COM number too large for the field is its largest", [](auto& l) { l[0] = "COM99999:"; },
       with([](Caller& c) { c.port = 32766; })},
      {"0 minutes are a time-up, not an error", [](auto& l) { l[18] = "0"; },
       with([](Caller& c) { c.minutes = 0; })},
      {"a speed outside the table is kept", [](auto& l) { l[4] = "14400"; },
       with([](Caller& c) { c.speed = 14400; })},
      {"1440 minutes give 999", [](auto& l) { l[18] = "1440"; },
       with([](Caller& c) { c.minutes = 999; })},
      {"negative minutes stay", [](auto& l) { l[18] = "-5"; },
       with([](Caller& c) { c.minutes = -5; })},
      {"minutes far below zero stay below zero", [](auto& l) { l[18] = "-40000"; },
       with([](Caller& c) { c.minutes = -32768; })},
      {"gr in small letters is plain text", [](auto& l) { l[19] = "gr"; },
       with([](Caller& c) { c.graphics = 1; })},
      {"RIP", [](auto& l) { l[19] = "RIP"; }, with([](Caller& c) { c.graphics = 5; })},
      {"NG", [](auto& l) { l[19] = "NG"; }, with([](Caller& c) { c.graphics = 1; })},
      {"three words: the last two run together", [](auto& l) { l[9] = "mary ann  smith"; },
       with([](Caller& c) { c.name = "mary ann  smith", c.first = "MARY", c.last = "ANNSMITH"; })},
      {"one word", [](auto& l) { l[9] = "Cher"; },
       with([](Caller& c) { c.name = "Cher", c.first = "CHER", c.last = ""; })},
      {"control bytes leave the name", [](auto& l) { l[9] = "Mal\x1b]0;X\x07 o\try\x7f\x80"; },
       with(
           [](Caller& c) { c.name = "Mal]0;X ory\x80", c.first = "MAL]0;X", c.last = "ORY\x80"; })},
      {"a DOOR.SYS of 19 lines", [](auto& l) { l.resize(19); },
       with([](Caller& c) { c.graphics = 1; })},
      {"a trailing blank makes the security level 0", [](auto& l) { l[14] = "100 "; },
       with([](Caller& c) { c.security = 0; })},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy each time, because the edit changes or shortens it.
    std::vector<std::string> lines = DoorSysLines();
    c.edit(lines);
    ExpectCaller(Dispatch(kit::kDropDoorSys, "DOOR.SYS", lines), c.want);
  }
  // City and telephone as written; a file named in small letters is found.
  Dispatch(kit::kDropDoorSys, "door.sys", DoorSysLines());
  // City and telephone are not part of Caller, so they are read from the kit, which still holds
  // the results of the last Dispatch.
  EXPECT_EQ(kit.session.userCity.Str(), "Springfield");
  EXPECT_EQ(kit.session.userPhone.Str(), "555-0100");
  EXPECT_EQ(kit.session.userName.Str(), "Jane Caller");
}

TEST_F(DropFilesTest, DorinfoLines) {
  // The same caller as in DoorSysLines: both formats must lead to the same session values.
  const Caller jane{0, 0, 38400, "Jane Caller", "JANE", "CALLER", 100, 60, 3};
  auto with = [&](auto change) {
    Caller c = jane;
    change(c);
    return c;
  };
  auto local = [](std::uint32_t speed) {
    return [speed](Caller& c) { c.local = 1, c.speed = speed; };
  };
  const std::vector<LineCase> cases = {
      {"a remote caller on COM1", [](auto&) {}, jane},
      {"COM2 is port 1", [](auto& l) { l[3] = "COM2"; }, with([](Caller& c) { c.port = 1; })},
      {"COM0 is local", [](auto& l) { l[3] = "COM0"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"COM10 is a remote caller", [](auto& l) { l[3] = "COM10"; },
       with([](Caller& c) { c.port = 9; })},
      {"a local speed needs no port", [](auto& l) { l[3] = "", l[4] = "LOCAL BAUD"; },
       with([](Caller& c) { c.port = -1, c.local = 1, c.speed = 0; })},
      {"one blank before the speed", [](auto& l) { l[4] = " 38400 BAUD,N,8,1"; }, jane},
      {"baud in small letters", [](auto& l) { l[4] = "19200 baud"; },
       with([](Caller& c) { c.speed = 19200; })},
      {"0 BAUD is local", [](auto& l) { l[4] = "0 BAUD,N,8,1"; }, with(local(0))},
      {"LOCAL BAUD is local", [](auto& l) { l[4] = "LOCAL BAUD"; }, with(local(0))},
      {"LOCALBAUD is local", [](auto& l) { l[4] = "LOCALBAUD"; }, with(local(0))},
      {"a speed without BAUD is the speed", [](auto& l) { l[4] = "2400"; },
       with([](Caller& c) { c.speed = 2400; })},
      {"0 without BAUD is local", [](auto& l) { l[4] = "0"; }, with(local(0))},
      {"graphics 0 is plain", [](auto& l) { l[9] = "0"; }, with([](Caller& c) { c.graphics = 1; })},
      {"graphics 2 is RIP", [](auto& l) { l[9] = "2"; }, with([](Caller& c) { c.graphics = 5; })},
      {"graphics 3 stays", [](auto& l) { l[9] = "3"; }, with([](Caller& c) { c.graphics = 3; })},
      {"a letter is plain", [](auto& l) { l[9] = "A"; }, with([](Caller& c) { c.graphics = 1; })},
      {"graphics lines are trimmed", [](auto& l) { l[9] = " 1  "; }, jane},
      {"numbers are trimmed", [](auto& l) { l[10] = " 20 ", l[11] = " 45  "; },
       with([](Caller& c) { c.security = 20, c.minutes = 45; })},
      {"an empty last name", [](auto& l) { l[7] = ""; },
       with([](Caller& c) { c.name = "Jane", c.last = ""; })},
      {"names in any case", [](auto& l) { l[6] = "jAne", l[7] = "o'Brien"; },
       with([](Caller& c) { c.name = "jAne o'Brien", c.first = "JANE", c.last = "O'BRIEN"; })},
      {"more than 32767 minutes give 999, not 0", [](auto& l) { l[11] = "99999"; },
       with([](Caller& c) { c.minutes = 999; })},
      {"control bytes leave the names", [](auto& l) { l[6] = "Ja\x1b[2Jne", l[7] = "Cal\aler"; },
       with([](Caller& c) { c.name = "Ja[2Jne Caller", c.first = "JA[2JNE"; })},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = DorinfoLines();
    c.edit(lines);
    ExpectCaller(Dispatch(kit::kDropDorinfo, "DORINFO1.DEF", lines), c.want);
  }
}

// A DOOR32.SYS for the same caller on the telnet socket of handle 5, node 3.
std::vector<std::string> Door32Lines() {
  // By index: 0 is the comm type, 1 the handle, 2 the speed, 5 the name, 6 the alias, 7 the
  // security level, 8 the minutes, 9 the emulation and 10 the node. The edits below rely on these
  // positions.
  return {"2", "5", "38400", "Kivor BBS 1.0", "17", "Jane Caller", "Janie", "100", "60", "1", "3"};
}

TEST_F(DropFilesTest, Door32SysLines) {
  // Every comm type is a remote caller on the one link (port 0).
  const Caller jane{0, 0, 38400, "Jane Caller", "JANE", "CALLER", 100, 60, 3};
  auto with = [&](auto change) {
    Caller c = jane;
    change(c);
    return c;
  };
  // Returns a change for "with" that touches the graphics code alone, since several emulations
  // differ in nothing else.
  auto graphics = [](std::uint8_t g) { return [g](Caller& c) { c.graphics = g; }; };
  const std::vector<LineCase> cases = {
      {"a telnet caller", [](auto&) {}, jane},
      {"comm type 0 is remote too", [](auto& l) { l[0] = "0"; }, jane},
      {"a speed outside the table is kept", [](auto& l) { l[2] = "115200"; },
       with([](Caller& c) { c.speed = 115200; })},
      {"1440 minutes give 999", [](auto& l) { l[8] = "1440"; },
       with([](Caller& c) { c.minutes = 999; })},
      {"negative minutes stay", [](auto& l) { l[8] = "-5"; },
       with([](Caller& c) { c.minutes = -5; })},
      {"emulation 0 is plain text", [](auto& l) { l[9] = "0"; }, with(graphics(1))},
      {"emulation 2 (Avatar) is ANSI", [](auto& l) { l[9] = "2"; }, with(graphics(3))},
      {"emulation 3 is RIP", [](auto& l) { l[9] = "3"; }, with(graphics(5))},
      {"emulation 4 (Max Graphics) is ANSI", [](auto& l) { l[9] = "4"; }, with(graphics(3))},
      {"an unknown emulation is plain text", [](auto& l) { l[9] = "7"; }, with(graphics(1))},
      {"three words: the last two run together", [](auto& l) { l[5] = "mary ann  smith"; },
       with([](Caller& c) { c.name = "mary ann  smith", c.first = "MARY", c.last = "ANNSMITH"; })},
      {"the alias is not the name", [](auto& l) { l[6] = "Somebody Else"; }, jane},
      {"a twelfth empty line", [](auto& l) { l.push_back(""); }, jane},
      {"a file of 9 lines", [](auto& l) { l.resize(9); }, with(graphics(1))},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = Door32Lines();
    c.edit(lines);
    ExpectCaller(Dispatch(kit::kDropDoor32Sys, "DOOR32.SYS", lines), c.want);
  }
}

TEST_F(DropFilesTest, Door32SysNamesTheChannelAndTheNode) {
  struct Case {
    std::string what;
    std::vector<std::string> params;
    std::string type, handle, node;
    std::int32_t commType, commHandle;
    std::uint8_t nodeNumber;
  };
  // A node from the switch stands even when it is 0, which then turns into 1 and not into the
  // file's 3. The node is kept in eight bits, so 300 becomes 300 - 256 = 44.
  const std::vector<Case> cases = {
      {"socket 5 on node 3", {}, "2", "5", "3", 2, 5, 3},
      {"connect-back", {}, "2", "-1", "3", 2, -1, 3},
      {"a serial tty", {}, "1", "7", "3", 1, 7, 3},
      {"stdio", {}, "0", "9", "3", 0, 9, 3},
      {"/N wins over line 11", {"/N8"}, "2", "5", "3", 2, 5, 8},
      {"/N0 wins too, and becomes node 1", {"/N0"}, "2", "5", "3", 2, 5, 1},
      {"node 300 is node 44", {}, "2", "5", "300", 2, 5, 44},
      {"no node: node 1", {}, "2", "5", "", 2, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshKit();
    std::vector<std::string> lines = Door32Lines();
    lines[0] = c.type, lines[1] = c.handle, lines[10] = c.node;
    dir.Write("door32.sys", CrLfLines(lines));  // found in any case
    WriteConfig("DOOR32.SYS");
    CommandLine(c.params);
    // The order matters: KitInitialise puts the default "door.cfg" into configFileName, so the
    // test's own path must follow it, and LoadDoorConfig must run before ReadDropFile, which needs
    // the type and path it finds.
    kit::KitInitialise(kit);
    kit.session.configFileName = configPath;
    kit::LoadDoorConfig(kit);
    kit::ReadDropFile(kit);
    EXPECT_EQ(kit.linkSettings.commType, c.commType);
    EXPECT_EQ(kit.linkSettings.commHandle, c.commHandle);
    EXPECT_EQ(kit.session.nodeNumber, c.nodeNumber);
    // No comm type makes the caller local, not even 0 with its stdio channel.
    EXPECT_EQ(kit.session.localMode, 0);
  }
}

// The name node7.drop gives no hint of the format, so the file can be read correctly only if the
// type comes from the configuration. With /N4, a name built from the node would be DORINFO4.DEF,
// which does not exist here.
TEST_F(DropFilesTest, DNamingTheDropFileItselfReadsThatFileAsTheConfiguredType) {
  struct Case {
    std::string type;
    std::vector<std::string> lines;
    std::vector<std::string> params;
  };
  std::vector<std::string> door32 = Door32Lines();
  const std::vector<Case> cases = {
      {"DOOR32.SYS", door32, {}},
      {"DOOR.SYS", DoorSysLines(), {}},
      // DORINFO named by its path is read whatever the node.
      {"DORINFO.DEF", DorinfoLines(), {"/N4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FreshKit();
    dir.Write("node7.drop", CrLfLines(c.lines));
    WriteConfig(c.type);
    std::vector<std::string> params = c.params;
    // The path follows /D directly, without a blank.
    params.push_back("/D" + dir.File("node7.drop"));
    observe.program.commandLine = platform::CommandLine(params);
    kit::KitInitialise(kit);
    kit.session.configFileName = configPath;
    kit::LoadDoorConfig(kit);
    // The switch named a file, yet the session's path holds just its directory, with the closing
    // slash.
    EXPECT_EQ(kit.session.dropFilePath.Str(), dir.Path() + "/");
    kit::ReadDropFile(kit);
    EXPECT_EQ(kit.session.userName.Str(), "Jane Caller");
    EXPECT_EQ(kit.session.localMode, 0);
  }
}

TEST_F(DropFilesTest, DorinfoIsNamedByTheNode) {
  // Written in small letters with a two-digit node, so the test covers both the number in the name
  // and the search in any case. Dispatch cannot be used, as it would set the node to 1.
  dir.Write("dorinfo12.def", CrLfLines(DorinfoLines()));
  kit.session.nodeNumber = 12;
  kit.session.dropFileType = kit::kDropDorinfo;
  kit.session.dropFilePath = dir.Path() + "/";
  kit::ReadDropFile(kit);
  EXPECT_EQ(kit.session.userName.Str(), "Jane Caller");
  EXPECT_EQ(kit.session.nodeNumber, 12);
}

TEST_F(DropFilesTest, AMissingDropFileIsAFatalStop) {
  struct Case {
    std::string type;
    std::vector<std::string> params;
    std::string message;
  };
  // The message names the file that was looked for, not the configured name: DORINFO.DEF turns
  // into DORINFO1.DEF without a switch and into DORINFO3.DEF with /N3.
  const std::vector<Case> cases = {
      {"DOOR.SYS", {}, "HEY! DOOR.SYS Can't be opened for input!"},
      {"DORINFO.DEF", {}, "HEY! DORINFO1.DEF Can't be opened for input!"},
      {"DORINFO.DEF", {"/N3"}, "HEY! DORINFO3.DEF Can't be opened for input!"},
      {"DOOR32.SYS", {}, "HEY! DOOR32.SYS Can't be opened for input!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The previous round ended the program and left its message on the screen, so the kit, the
    // screen and the record of the run are all renewed before the next start.
    FreshKit();
    console.grid.Reset();
    observe.NewRun();
    auto* caller = UseRecordingCaller();
    WriteConfig(c.type);
    CommandLine(c.params);
    // The clock's count runs on from case to case, so the four tones of this stop are measured as
    // a difference.
    const int tones = clock.Waits(testsupport::kToneMs);
    EXPECT_PROGRAM_END(StartKit(), 1);
    // The screen was cleared and the window set before the drop file is read.
    EXPECT_EQ(RowTrimmed(1), "");
    EXPECT_EQ(RowTrimmed(2), c.message);
    // The file as it was looked for, and the system's reason.
    EXPECT_NE(RowTrimmed(3).find(": No such file or directory"), std::string::npos)
        << RowTrimmed(3);
    // The low four bits of the attribute are the text colour, 12 being light red; the mask leaves
    // the background out of the check.
    EXPECT_EQ(console.grid.At(1, 2).attr & 0x0F, 12);
    EXPECT_EQ(clock.Waits(testsupport::kToneMs) - tones, 4);
    // The stop comes before the link is touched: even the question whether the channel is usable
    // has not been asked.
    EXPECT_TRUE(caller->calls.empty());
  }
}

TEST_F(DropFilesTest, ANeededLineThatIsMissingOrSaysNothingUsableIsAFatalStop) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string type, fileName;
    Lines lines;
    std::string message;
  };
  // Takes the line number as the messages give it, counted from 1, hence the n - 1.
  auto doorSys = [](std::size_t n, std::string text) {
    Lines l = DoorSysLines();
    l[n - 1] = std::move(text);
    return l;
  };
  auto dorinfo = [](std::size_t n, std::string text) {
    Lines l = DorinfoLines();
    l[n - 1] = std::move(text);
    return l;
  };
  Lines shortDoorSys = DoorSysLines();
  shortDoorSys.resize(12);
  // Drops just the last line, the minutes.
  Lines shortDorinfo = DorinfoLines();
  shortDorinfo.resize(11);
  const Case cases[] = {
      {"DOOR.SYS", "DOOR.SYS", {}, "HEY! Line 1 of DOOR.SYS is missing!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(1, "COM99x"),
       "HEY! Line 1 of DOOR.SYS, \"COM99x\", names no COM port!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(1, "-1"),
       "HEY! Line 1 of DOOR.SYS, \"-1\", names no COM port!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(1, ""), "HEY! Line 1 of DOOR.SYS, \"\", names no COM port!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(1, "COM-1:"),
       "HEY! Line 1 of DOOR.SYS, \"COM-1:\", names no COM port!"},
      {"DOOR.SYS", "DOOR.SYS",
       doorSys(1,
               "\x7f"
               "ELF\x02\x01\x01"),
       "HEY! Line 1 of DOOR.SYS, \"ELF\", names no COM port!"},
      {"DOOR.SYS", "DOOR.SYS", shortDoorSys, "HEY! Line 19 of DOOR.SYS is missing!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(19, "99999999999"),
       "HEY! Line 19 of DOOR.SYS, \"99999999999\", is not a number!"},
      {"DOOR.SYS", "DOOR.SYS", doorSys(19, "60 "),
       "HEY! Line 19 of DOOR.SYS, \"60 \", is not a number!"},
      {"DORINFO.DEF", "DORINFO1.DEF", dorinfo(4, "COM"),
       "HEY! Line 4 of DORINFO1.DEF, \"COM\", names no COM port!"},
      {"DORINFO.DEF", "DORINFO1.DEF", dorinfo(5, "fast BAUD"),
       "HEY! Line 5 of DORINFO1.DEF, \"fast BAUD\", names no speed!"},
      {"DORINFO.DEF", "DORINFO1.DEF", dorinfo(5, "-1 BAUD"),
       "HEY! Line 5 of DORINFO1.DEF, \"-1 BAUD\", names no speed!"},
      {"DORINFO.DEF", "DORINFO1.DEF", shortDorinfo, "HEY! Line 12 of DORINFO1.DEF is missing!"},
      {"DORINFO.DEF", "DORINFO1.DEF", dorinfo(12, "lots"),
       "HEY! Line 12 of DORINFO1.DEF, \"lots\", is not a number!"},
      {"DOOR32.SYS", "DOOR32.SYS", {}, "HEY! Line 1 of DOOR32.SYS is missing!"},
      {"DOOR32.SYS",
       "DOOR32.SYS",
       {"2", "socket", "38400"},
       "HEY! Line 2 of DOOR32.SYS, \"socket\", is not a number!"},
      {"DOOR32.SYS",
       "DOOR32.SYS",
       {"0", "", "38400", "BBS", "1", "Jane Caller"},
       "HEY! Line 9 of DOOR32.SYS is missing!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FreshKit();
    console.grid.Reset();
    observe.NewRun();
    auto* caller = UseRecordingCaller();
    WriteConfig(c.type);
    dir.Write(c.fileName, CrLfLines(c.lines));
    CommandLine();
    EXPECT_PROGRAM_END(StartKit(), 1);
    EXPECT_EQ(RowTrimmed(2), c.message);
    EXPECT_EQ(console.grid.At(1, 2).attr & 0x0F, 12);
    EXPECT_TRUE(caller->calls.empty());
    // Cleared away so that the next case finds no drop file but its own.
    unlink(dir.File(c.fileName).c_str());
  }
}

TEST_F(DropFilesTest, AChannelSwitchNeedsNoPortFromTheDropFile) {
  // "/H" names the caller's channel: the port line decides nothing then.
  std::vector<std::string> lines = DoorSysLines();
  // An empty port line is a fatal stop in the test above, so getting past ReadDropFile at all is
  // part of what is checked here.
  lines[0] = "";
  dir.Write("DOOR.SYS", CrLfLines(lines));
  CommandLine({"/H0"});
  // Must come before ReadDropFile, which has to know of the switch when it reaches the port line.
  kit::ParseKitSwitches(kit);
  kit.session.dropFileType = kit::kDropDoorSys;
  kit::ReadDropFile(kit);
  EXPECT_EQ(kit.session.localMode, 0);
  EXPECT_EQ(kit.session.commPort, 0);
}

TEST_F(DropFilesTest, AReadErrorInsideADropFileIsTheRunTimeErrorReport) {
  // On Linux this file opens normally, but reading it from offset 0 fails with an input/output
  // error, since nothing is mapped at that address. That gets past the check for a missing file
  // and fails inside the reading. The ASSERT stops the test if the link cannot be made, as it
  // would then meet the missing-file stop instead.
  ASSERT_EQ(symlink("/proc/self/mem", dir.File("DOOR.SYS").c_str()), 0);
  auto* caller = UseRecordingCaller();
  WriteConfig("DOOR.SYS");
  CommandLine();
  // The exit code is the run-time error number, 100, not the 1 of the fatal stops above.
  EXPECT_PROGRAM_END(StartKit(), 100);
  // This report starts on row 1, whereas the "HEY!" messages leave that row empty and begin on row
  // 2.
  EXPECT_EQ(RowTrimmed(1), dir.File("DOOR.SYS") + ": Input/output error");
  EXPECT_EQ(RowTrimmed(2), "Runtime error 100 at ReadDoorSys.");
  EXPECT_TRUE(caller->calls.empty());
}

}  // namespace
