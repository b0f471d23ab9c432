// DOOR.SYS and DORINFOn.DEF as the BBS writes them.
#include "doorkit/session/drop_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

using testsupport::CrLfLines;
using testsupport::DoorSysLines;
using testsupport::DorinfoLines;

// What the dispatch made of a drop file.
struct Caller {
  std::int16_t port;
  std::uint8_t local;
  std::uint32_t speed;
  std::string name, first, last;
  std::int16_t security, minutes;
  std::uint8_t graphics;
};

class DropFilesTest : public testsupport::KitTest {
 protected:
  // Runs the dispatch on a drop file in dir, the way the session start does.
  Caller Dispatch(std::uint8_t type, std::string_view fileName,
                  const std::vector<std::string>& lines) {
    kit::ResetSessionForTest();
    dir.Write(fileName, CrLfLines(lines));
    kit::session.nodeNumber = 1;
    kit::session.dropFileType = type;
    kit::session.dropFilePath = dir.Path() + "/";
    kit::ReadDropFile();
    unlink(dir.File(fileName).c_str());
    const auto& s = kit::session;
    return {s.commPort,       s.localMode,           s.portSpeed,
            s.userName.Str(), s.userFirstName.Str(), s.userLastName.Str(),
            s.securityLevel,  s.timeLimit,           s.graphicsMode};
  }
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
  Caller want;
};

TEST_F(DropFilesTest, DoorSysLines) {
  const Caller jane{0, 0, 38400, "Jane Caller", "JANE", "CALLER", 100, 60, 3};
  auto with = [&](auto change) {
    Caller c = jane;
    change(c);
    return c;
  };
  const std::vector<LineCase> cases = {
      {"a remote caller on COM1", [](auto&) {}, jane},
      {"COM2 is port 1", [](auto& l) { l[0] = "COM2:"; }, with([](Caller& c) { c.port = 1; })},
      {"COM0 is local", [](auto& l) { l[0] = "COM0:"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"COM10 reads as 0", [](auto& l) { l[0] = "COM10:"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"COM1 without colon", [](auto& l) { l[0] = "COM1"; }, jane},
      {"a speed outside the table is kept", [](auto& l) { l[4] = "14400"; },
       with([](Caller& c) { c.speed = 14400; })},
      {"1440 minutes give 999", [](auto& l) { l[18] = "1440"; },
       with([](Caller& c) { c.minutes = 999; })},
      {"negative minutes stay", [](auto& l) { l[18] = "-5"; },
       with([](Caller& c) { c.minutes = -5; })},
      {"minutes far below zero stay below zero", [](auto& l) { l[18] = "-40000"; },
       with([](Caller& c) { c.minutes = -32768; })},
      {"a trailing blank makes the number 0", [](auto& l) { l[18] = "60 "; },
       with([](Caller& c) { c.minutes = 0; })},
      {"gr in small letters is plain text", [](auto& l) { l[19] = "gr"; },
       with([](Caller& c) { c.graphics = 1; })},
      {"RIP", [](auto& l) { l[19] = "RIP"; }, with([](Caller& c) { c.graphics = 5; })},
      {"NG", [](auto& l) { l[19] = "NG"; }, with([](Caller& c) { c.graphics = 1; })},
      {"three words: the last two run together", [](auto& l) { l[9] = "mary ann  smith"; },
       with([](Caller& c) { c.name = "mary ann  smith", c.first = "MARY", c.last = "ANNSMITH"; })},
      {"one word", [](auto& l) { l[9] = "Cher"; },
       with([](Caller& c) { c.name = "Cher", c.first = "CHER", c.last = ""; })},
      {"a DOOR.SYS of 12 lines", [](auto& l) { l.resize(12); },
       with([](Caller& c) { c.security = 0, c.minutes = 0, c.graphics = 1; })},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = DoorSysLines();
    c.edit(lines);
    ExpectCaller(Dispatch(kit::kDropDoorSys, "DOOR.SYS", lines), c.want);
  }
  // City and telephone as written; a file named in small letters is found.
  Dispatch(kit::kDropDoorSys, "door.sys", DoorSysLines());
  EXPECT_EQ(kit::session.userCity.Str(), "Springfield");
  EXPECT_EQ(kit::session.userPhone.Str(), "555-0100");
  EXPECT_EQ(kit::session.userName.Str(), "Jane Caller");
}

TEST_F(DropFilesTest, DorinfoLines) {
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
      {"a short port line is local", [](auto& l) { l[3] = "COM"; },
       with([](Caller& c) { c.port = -1, c.local = 1; })},
      {"one blank before the speed", [](auto& l) { l[4] = " 38400 BAUD,N,8,1"; }, jane},
      {"baud in small letters", [](auto& l) { l[4] = "19200 baud"; },
       with([](Caller& c) { c.speed = 19200; })},
      {"0 BAUD is local", [](auto& l) { l[4] = "0 BAUD,N,8,1"; }, with(local(0))},
      {"LOCAL BAUD is local", [](auto& l) { l[4] = "LOCAL BAUD"; }, with(local(0))},
      {"LOCALBAUD is local", [](auto& l) { l[4] = "LOCALBAUD"; }, with(local(0))},
      {"a speed without BAUD is local", [](auto& l) { l[4] = "2400"; }, with(local(0))},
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
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = DorinfoLines();
    c.edit(lines);
    ExpectCaller(Dispatch(kit::kDropDorinfo, "DORINFO1.DEF", lines), c.want);
  }
}

TEST_F(DropFilesTest, DorinfoIsNamedByTheNode) {
  dir.Write("dorinfo12.def", CrLfLines(DorinfoLines()));
  kit::session.nodeNumber = 12;
  kit::session.dropFileType = kit::kDropDorinfo;
  kit::session.dropFilePath = dir.Path() + "/";
  kit::ReadDropFile();
  EXPECT_EQ(kit::session.userName.Str(), "Jane Caller");
  EXPECT_EQ(kit::session.nodeNumber, 12);
}

TEST_F(DropFilesTest, AMissingDropFileIsAFatalStop) {
  struct Case {
    std::string type;
    std::vector<std::string> params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"DOOR.SYS", {}, "HEY! DOOR.SYS Can't be opened for input!"},
      {"DORINFO.DEF", {}, "HEY! DORINFO1.DEF Can't be opened for input!"},
      {"DORINFO.DEF", {"/N3"}, "HEY! DORINFO3.DEF Can't be opened for input!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    kit::ResetSessionForTest();
    platform::Screen().Reset();
    platform::ResetProgramStateForTest();
    auto* caller = UseRecordingCaller();
    WriteConfig(c.type);
    CommandLine(c.params);
    const int tones = platform::ToneCount();
    EXPECT_PROGRAM_END(StartKit(), 1);
    // The screen was cleared and the window set before the drop file is read.
    EXPECT_EQ(RowTrimmed(1), "");
    EXPECT_EQ(RowTrimmed(2), c.message);
    EXPECT_EQ(platform::Screen().At(1, 2).attr & 0x0F, 12);
    EXPECT_EQ(platform::ToneCount() - tones, 4);
    EXPECT_TRUE(caller->calls.empty());
  }
}

TEST_F(DropFilesTest, AReadErrorInsideADropFileIsTheRunTimeErrorReport) {
  ASSERT_EQ(symlink("/proc/self/mem", dir.File("DOOR.SYS").c_str()), 0);
  auto* caller = UseRecordingCaller();
  WriteConfig("DOOR.SYS");
  CommandLine();
  EXPECT_PROGRAM_END(StartKit(), 100);
  EXPECT_EQ(RowTrimmed(1), "Runtime error 100 at ReadDoorSys.");
  EXPECT_TRUE(caller->calls.empty());
}

}  // namespace
