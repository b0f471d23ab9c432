// The configuration file and the kit's command-line switches.
#include "doorkit/session/door_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "doorkit/session/caller_link.h"
#include "doorkit/session/door_session.h"
#include "platform/clock.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

using testsupport::CrLfLines;

// Load stops once the configuration file and the switches are taken in, so a test can look at the
// raw result. StartKit of the base fixture runs the whole session start, which may end the
// program. Cases in a loop share the console, the clock and the temporary directory, so each gets
// a fresh kit first.
class DoorConfigTest : public testsupport::KitTest {
 protected:
  // Loads a configuration file of `lines` with the kit's defaults in place.
  void Load(const std::vector<std::string>& lines) {
    dir.Write("KIVOR.CFG", CrLfLines(lines));
    kit::KitInitialise(kit);
    // Set after KitInitialise, in the same order as StartKit, so the defaults cannot replace the
    // name.
    kit.session.configFileName = dir.File("KIVOR.CFG");
    kit::LoadDoorConfig(kit);
  }
};

TEST_F(DoorConfigTest, AcceptedFilesGiveTheLocalNameAndTheDropFileType) {
  struct Case {
    std::string nameLine, typeLine, speedLine;
    std::string first, last;
    std::uint8_t type;
  };
  // The type is matched in any letter case. The name splits at its first blank: "Joe van der
  // Sysop" gives "Joe" and "van der Sysop", and a single word leaves the last name empty. Control
  // characters are dropped but the text after them stays, so an escape followed by "[5m" leaves
  // "[5m" in the name. A speed of "0" is accepted too.
  const std::vector<Case> cases = {
      {"Joe Sysop", "LOCAL", "0", "Joe", "Sysop", kit::kDropLocal},
      {"Joe Sysop", "door.sys", "2400", "Joe", "Sysop", kit::kDropDoorSys},
      {"Joe", "DorInfo.Def", "4800", "Joe", "", kit::kDropDorinfo},
      {"Joe van der Sysop", "DOOR.SYS", "9600", "Joe", "van der Sysop", kit::kDropDoorSys},
      {"", "LOCAL", "19200", "", "", kit::kDropLocal},
      {"Joe Sysop", "LOCAL", "38400", "Joe", "Sysop", kit::kDropLocal},
      {"Joe Sysop", "LOCAL", "57600", "Joe", "Sysop", kit::kDropLocal},
      {"Joe Sysop", "LOCAL", "115200", "Joe", "Sysop", kit::kDropLocal},
      {"Joe Sysop", "DOOR32.SYS", "38400", "Joe", "Sysop", kit::kDropDoor32Sys},
      {"Joe Sysop", "door32.Sys", "0", "Joe", "Sysop", kit::kDropDoor32Sys},
      {"Jo\x1b[5me Sy\asop", "LOCAL", "0", "Jo[5me", "Sysop", kit::kDropLocal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLine + " / " + c.typeLine + " / " + c.speedLine);
    FreshKit();
    Load({"any text", c.nameLine, c.typeLine, c.speedLine, "further lines are ignored"});
    EXPECT_EQ(kit.session.localFirstName.Str(), c.first);
    EXPECT_EQ(kit.session.localLastName.Str(), c.last);
    EXPECT_EQ(kit.session.dropFileType, c.type);
  }
}

TEST_F(DoorConfigTest, LinesAreCutAt255AndLfEndsAreRead) {
  // The name line has 300 characters, of which 255 are kept. The other 45 must be skipped, not
  // read as the next line, or "LOCAL" would no longer be the type line.
  dir.Write("KIVOR.CFG", "x\n" + std::string(300, 'A') + "\nLOCAL\n0\n");
  kit::KitInitialise(kit);
  kit.session.configFileName = dir.File("KIVOR.CFG");
  kit::LoadDoorConfig(kit);
  EXPECT_EQ(kit.session.localFirstName.Str(), std::string(255, 'A'));
  EXPECT_EQ(kit.session.dropFileType, kit::kDropLocal);
}

TEST_F(DoorConfigTest, ANameWithoutDirectoryIsFoundInTheCurrentDirectoryInAnyCase) {
  // Written in lower case and asked for in upper case, so on a case-sensitive file system an exact
  // open would not find it.
  dir.Write("kivor.cfg", CrLfLines({"", "Ann Other", "LOCAL", "0"}));
  testsupport::ScopedChdir cd(dir.Path());
  kit::KitInitialise(kit);
  kit.session.configFileName = "KIVOR.CFG";
  kit::LoadDoorConfig(kit);
  EXPECT_EQ(kit.session.localFirstName.Str(), "Ann");
}

// The two validation stops: one bell, two light red lines, two seconds, exit
// code 1, and the exit handler has nothing to do on the caller's link.
TEST_F(DoorConfigTest, InvalidTypeOrSpeedStopsWithBellAndTwoLines) {
  struct Case {
    std::vector<std::string> lines;
    std::string first, second;
  };
  const std::string typeHelp = "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.";
  const std::string speedHelp =
      "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.";
  // Values are compared untrimmed, so one trailing blank makes a type or speed invalid. A line
  // past the end of the file counts as empty, and even a LOCAL setup needs a valid speed. An empty
  // `first` marks the speed cases, whose message is built in the loop because it holds the path.
  const std::vector<Case> cases = {
      {{"", "Joe Sysop", "DOOR.SYS ", "38400"},
       "The Drop file type you specified, \"DOOR.SYS \", is not valid!",
       typeHelp},
      {{"", "Joe Sysop", "CHAIN.TXT", "38400"},
       "The Drop file type you specified, \"CHAIN.TXT\", is not valid!",
       typeHelp},
      {{"", "Joe Sysop"}, "The Drop file type you specified, \"\", is not valid!", typeHelp},
      {{"", "Joe Sysop", "LOCAL", "19200 "}, "", speedHelp},
      {{"", "Joe Sysop", "LOCAL", "300"}, "", speedHelp},
      {{"", "Joe Sysop", "LOCAL"}, "", speedHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CrLfLines(c.lines));
    FreshKit();
    // The rows are compared below, so text from the case before must be gone.
    console.grid.Reset();
    observe.NewRun();
    auto* caller = UseRecordingCaller();
    // Called only to set configPath; the next line replaces the file's contents with those of the
    // case.
    WriteConfig("unused");
    dir.Write("KIVOR.CFG", CrLfLines(c.lines));
    CommandLine();
    // The clock runs on across the cases, so time and tones are measured as differences from here.
    const std::int64_t delayed = clock.MonotonicMs();
    const int tones = clock.Waits(testsupport::kToneMs);
    EXPECT_PROGRAM_END(StartKit(), 1);
    // The speed message names the configuration file, not the line.
    const std::string first = c.first.empty()
                                  ? "BPS Rate in config file, \"" + configPath + "\", is not valid!"
                                  : c.first;
    EXPECT_EQ(RowTrimmed(1), first);
    EXPECT_EQ(RowTrimmed(2), c.second);
    // The low four bits of the attribute are the foreground colour, and 12 is light red.
    EXPECT_EQ(console.grid.At(1, 1).attr & 0x0F, 12);
    EXPECT_EQ(console.grid.BellCount(), 1);
    // This stop rings the console bell and plays no tones, unlike the stop for a missing file.
    EXPECT_EQ(clock.Waits(testsupport::kToneMs), tones);
    EXPECT_EQ(clock.MonotonicMs() - delayed, 2000);
    EXPECT_TRUE(caller->calls.empty());
  }
}

TEST_F(DoorConfigTest, MissingConfigurationFileIsAFatalStop) {
  auto* caller = UseRecordingCaller();
  configPath = dir.File("NOPE.CFG");
  CommandLine();
  const int tones = clock.Waits(testsupport::kToneMs);
  EXPECT_PROGRAM_END(StartKit(), 1);
  EXPECT_EQ(RowTrimmed(1), "");
  EXPECT_EQ(RowTrimmed(2), "HEY! Can't Load \"" + configPath + "\", which is the Config File!");
  EXPECT_EQ(RowTrimmed(3), configPath + ": No such file or directory");
  EXPECT_EQ(console.grid.At(1, 2).attr & 0x0F, 12);
  EXPECT_EQ(clock.Waits(testsupport::kToneMs) - tones, 4);
  // Four tones take 400 ms and a further wait 1000 ms, 1400 in all. The absolute reading works
  // only while nothing earlier in this test moves the clock.
  EXPECT_EQ(clock.MonotonicMs(), 4 * 100 + 1000);
  EXPECT_TRUE(caller->calls.empty());
}

TEST_F(DoorConfigTest, ADirectoryOfThatNameCannotBeLoaded) {
  // On Linux a directory can be opened for reading and fails only at the read, yet it must end as
  // a file that cannot be loaded, with code 1 and not 100.
  configPath = dir.Path();
  CommandLine();
  EXPECT_PROGRAM_END(StartKit(), 1);
  EXPECT_EQ(RowTrimmed(2), "HEY! Can't Load \"" + configPath + "\", which is the Config File!");
  EXPECT_EQ(RowTrimmed(3), configPath + ": Is a directory");
}

TEST_F(DoorConfigTest, AReadErrorInsideTheFileIsTheRunTimeErrorReport) {
  // Reading the process's own memory file at offset 0 fails with EIO.
  configPath = "/proc/self/mem";
  CommandLine();
  // The open succeeds here and the read fails, so the exit code is 100 and the report starts on
  // row 1.
  EXPECT_PROGRAM_END(StartKit(), 100);
  EXPECT_EQ(RowTrimmed(1), "/proc/self/mem: Input/output error");
  EXPECT_EQ(RowTrimmed(2), "Runtime error 100 at LoadDoorConfig.");
}

TEST_F(DoorConfigTest, SwitchesSetTypeDirectoryAndNode) {
  struct Case {
    std::vector<std::string> params;
    std::uint8_t type;
    std::string path;
    std::uint8_t node;
  };
  const std::uint8_t sys = kit::kDropDoorSys, local = kit::kDropLocal;
  // The node is kept in eight bits, so 300 becomes 300 - 256 = 44. "$10" is hexadecimal for 16,
  // and a value without a number gives 0. A directory gets a closing slash unless it has one, so a
  // bare "/D" becomes "/". Unknown switches and words without a slash change nothing, and the last
  // of several equal switches wins.
  const std::vector<Case> cases = {
      {{}, sys, "", 1},
      {{"/L"}, local, "", 1},
      {{"/l"}, local, "", 1},
      {{"/N12"}, sys, "", 12},
      {{"/n12"}, sys, "", 12},
      {{"/N"}, sys, "", 0},
      {{"/NX"}, sys, "", 0},
      {{"/N300"}, sys, "", 44},
      {{"/N$10"}, sys, "", 16},
      {{"/D/bbs/Node1"}, sys, "/bbs/Node1/", 1},
      {{"/d/bbs/Node1/"}, sys, "/bbs/Node1/", 1},
      {{"/D"}, sys, "/", 1},
      {{"/Ddoors"}, sys, "doors/", 1},
      {{"/?", "/STRING", "/B38400", "/X", "/", "3", "L"}, sys, "", 1},
      {{"/N3", "/Dfirst", "/N4", "/Dsecond"}, sys, "second/", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    FreshKit();
    observe.program.commandLine = platform::CommandLine(c.params);
    kit.session.nodeNumber = 1;
    // A leftover path, which must not survive a load even when no "/D" is given.
    kit.session.dropFilePath = "stale/";
    Load({"", "Joe Sysop", "DOOR.SYS", "38400"});
    EXPECT_EQ(kit.session.dropFileType, c.type);
    EXPECT_EQ(kit.session.dropFilePath.Str(), c.path);
    EXPECT_EQ(kit.session.nodeNumber, c.node);
  }
}

TEST_F(DoorConfigTest, ChannelSwitches) {
  using kit::ChannelSwitch;
  using kit::TelnetSwitch;
  struct Case {
    std::vector<std::string> params;
    ChannelSwitch channel;
    std::string value;
    TelnetSwitch telnet;
  };
  // Load only records the value as text, so "/Hx" is accepted here and handle 5 need not be open;
  // a bad value is reported later, when the session start opens the channel. Only "/T+" and "/T-"
  // count: "/T" and "/Tyes" leave the earlier "/T+" in force.
  const std::vector<Case> cases = {
      {{}, ChannelSwitch::kNone, "", TelnetSwitch::kDefault},
      {{"/H5"}, ChannelSwitch::kHandle, "5", TelnetSwitch::kDefault},
      {{"/h12", "/T-"}, ChannelSwitch::kHandle, "12", TelnetSwitch::kOff},
      {{"/P4000", "/t+"}, ChannelSwitch::kConnectBack, "4000", TelnetSwitch::kOn},
      // A later one wins, across "/H" and "/P" too; values keep their case.
      {{"/H5", "/P4000"}, ChannelSwitch::kConnectBack, "4000", TelnetSwitch::kDefault},
      {{"/P4000", "/Hx"}, ChannelSwitch::kHandle, "x", TelnetSwitch::kDefault},
      {{"/T+", "/T-"}, ChannelSwitch::kNone, "", TelnetSwitch::kOff},
      {{"/T+", "/T", "/Tyes"}, ChannelSwitch::kNone, "", TelnetSwitch::kOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    FreshKit();
    observe.program.commandLine = platform::CommandLine(c.params);
    Load({"", "Joe Sysop", "DOOR32.SYS", "38400"});
    EXPECT_EQ(kit.linkSettings.channelSwitch, c.channel);
    EXPECT_EQ(kit.linkSettings.channelValue.Str(), c.value);
    EXPECT_EQ(kit.linkSettings.telnetSwitch, c.telnet);
  }
}

TEST_F(DoorConfigTest, DNamesADirectoryOrTheDropFileItself) {
  dir.Write("Door32.Sys", "");
  ASSERT_EQ(mkdir(dir.File("node1").c_str(), 0755), 0);
  struct Case {
    std::string value;
    std::string path, file;
  };
  // The file test respects letter case, unlike the search for the configuration file.
  const std::vector<Case> cases = {
      {dir.File("Door32.Sys"), dir.Path() + "/", "Door32.Sys"},
      {dir.File("node1"), dir.File("node1") + "/", ""},
      {dir.File("node1") + "/", dir.File("node1") + "/", ""},
      // A name that does not exist is a directory, as before.
      {dir.File("door32.sys"), dir.File("door32.sys") + "/", ""},
      // The last "/D" counts, file or directory.
      {dir.Path(), dir.Path() + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FreshKit();
    // The first "/D" names the file each time, so the empty names expected above show that a later
    // directory also clears the file name.
    observe.program.commandLine =
        platform::CommandLine({"/D" + dir.File("Door32.Sys"), "/D" + c.value});
    Load({"", "Joe Sysop", "DOOR32.SYS", "38400"});
    EXPECT_EQ(kit.session.dropFilePath.Str(), c.path);
    EXPECT_EQ(kit.linkSettings.dropFileName.Str(), c.file);
  }
  // A file named without a directory is in the current one.
  testsupport::ScopedChdir cd(dir.Path());
  // The kit is not renewed and still holds the last case's directory, so the empty path below
  // shows that it was replaced.
  observe.program.commandLine = platform::CommandLine({"/DDoor32.Sys"});
  Load({"", "Joe Sysop", "DOOR32.SYS", "38400"});
  EXPECT_EQ(kit.session.dropFilePath.Str(), "");
  EXPECT_EQ(kit.linkSettings.dropFileName.Str(), "Door32.Sys");
}

TEST_F(DoorConfigTest, SwitchesOverrideTheFileInAWholeSession) {
  // "/L" makes a DOOR.SYS configuration a local session (no DOOR.SYS exists),
  // and the node 0 of "/N" becomes node 1.
  WriteConfig("DOOR.SYS");
  CommandLine({"/L", "/N"});
  // Queued before the start, because the name prompt reads it while StartKit runs; Enter takes the
  // offered name.
  keyboard.Type("\r");
  StartKit();
  EXPECT_EQ(kit.session.dropFileType, kit::kDropLocal);
  EXPECT_EQ(kit.session.localMode, 1);
  // Load alone leaves 0 for a bare "/N"; the change to 1 comes later in StartSession.
  EXPECT_EQ(kit.session.nodeNumber, 1);
}

}  // namespace
