// The terminal side in the real door program, run as a BBS and a sysop run
// it: a caller who hangs up or whose line gets SIGHUP while the door waits,
// and the sysop's status line and chat on a local terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::CallerKind;
using testsupport::ExitStatus;
using testsupport::Process;
using testsupport::ProcessOptions;
using testsupport::TempDir;
using testsupport::Terminal;
using testsupport::TerminalEncoding;

// A door directory: strings compiled by the door itself, KIVOR.CFG naming
// `dropType`, and a DOOR.SYS for an ANSI caller on COM1 with 60 minutes.
class DoorDirectory : public TempDir {
 public:
  explicit DoorDirectory(std::string_view dropType) {
    Process compile;
    ProcessOptions o;
    o.program = KIVOR_BINARY;
    o.args = {"/STRING"};
    o.dir = Path();
    o.caller = CallerKind::kNone;
    if (compile.Start(o)) compile.WaitForExit();
    WriteLines("KIVOR.CFG", {"kivor test board", "Sysop Person", dropType, "38400"});
    WriteLines("DOOR.SYS",
               {"COM1:",     "38400", "8", "1", "38400", "Y", "Y", "Y",    "Y",  "Ann Caller",
                "Testville", "",      "",  "",  "100",   "",  "",  "3600", "60", "GR"});
  }
  ProcessOptions Options(std::vector<std::string> args = {}) const {
    ProcessOptions o;
    o.program = KIVOR_BINARY;
    o.args = std::move(args);
    o.dir = Path();
    return o;
  }
};

TEST(DoorProgram, ACallerWhoIsGoneEndsTheWaitingDoorAsHungUp) {
  struct Case {
    const char* name;
    CallerKind caller;
    bool closeLine;  // the line goes down; otherwise only SIGHUP arrives
  };
  const std::vector<Case> cases = {
      {"pty line closed", CallerKind::kPty, true},
      {"socket on standard input and output, SIGHUP", CallerKind::kSocket, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory dir("DOOR.SYS");
    Terminal t(TerminalEncoding::kCp437);
    ProcessOptions o = dir.Options();
    o.caller = c.caller;
    o.caller_fd = 0;
    o.rows = 24;
    ASSERT_TRUE(t.Start(o)) << t.Error();
    ASSERT_TRUE(t.WaitForText("vote for everything"));  // the menu waits for a key
    t.Settle();
    if (c.closeLine)
      t.HangUp();
    else
      t.process().Signal(SIGHUP);
    ExitStatus end = t.WaitForExit();
    EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
    // The host's log gets the line alone, without the screen's line end before it.
    EXPECT_EQ(t.process().Stderr(), "User Hung up!  Returning to BBS!\n");
    EXPECT_EQ(t.process().Output().find("Hung up"), std::string::npos);
  }
}

TEST(DoorProgram, TheSysopSeesTheStatusLineAndChatsWithAltC) {
  DoorDirectory dir("LOCAL");
  // The chat's own screen, without the screen put back at its end.
  dir.Write("KIVOR.INI", "[terminal]\r\nchat_restore = off\r\n");
  Terminal t;
  ASSERT_TRUE(t.Start(dir.Options({"/L"}))) << t.Error();
  ASSERT_TRUE(t.WaitForText("hit enter for Sysop Person"));
  t.Type("\r");
  ASSERT_TRUE(t.WaitForText("vote for everything"));

  // Row 25: yellow on magenta, the dots cyan, 120 minutes for a local log-in.
  ASSERT_TRUE(t.WaitForTextAt(1, 25, " Node #1 \u00B7 Sysop Person")) << t.Dump();
  EXPECT_TRUE(t.WaitForTextAt(44, 25, "\u00B7 ALT-C to Chat \u00B7 Time Left: 120mins"));
  EXPECT_EQ(t.screen().Foreground(2, 25), 14);
  EXPECT_EQ(t.screen().Background(2, 25), 5);
  EXPECT_EQ(t.screen().Foreground(10, 25), 3);

  t.PressAlt('c');
  ASSERT_TRUE(t.WaitForText("[You are now in CHAT, ALT-C quits]"));
  t.Type("hello there");
  ASSERT_TRUE(t.WaitForText("hello there"));
  auto at = t.screen().Find("hello there");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(t.screen().Foreground(at->column, at->row), 9);  // the sysop types in light blue
  t.PressAlt('c');
  ASSERT_TRUE(t.WaitForText("Chat with ya later.."));

  // The wait for the menu's key goes on after the chat.
  t.Type("q");
  ExitStatus end = t.WaitForExit();
  EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << t.Dump();
}

// The default size of most terminals: one row fewer than the door's screen.
TEST(DoorProgram, OnA24RowTerminalTheStatusLineIsTheLastRowDuringAndAfterTheSession) {
  DoorDirectory dir("LOCAL");
  Terminal t;
  ProcessOptions o = dir.Options({"/L"});
  o.rows = 24;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(t.WaitForText("hit enter for Sysop Person"));
  t.Type("\r");
  ASSERT_TRUE(t.WaitForTextAt(33, 17, "vote for everything")) << t.Dump();
  ASSERT_TRUE(t.WaitForTextAt(1, 24, " Node #1 \u00B7 Sysop Person")) << t.Dump();

  t.Type("q");
  ExitStatus end = t.WaitForExit();
  EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << t.Dump();
  // The last screen, printed again, fits: the menu and the status line below it.
  EXPECT_FALSE(t.screen().AltScreen());
  EXPECT_TRUE(t.screen().Contains("vote for everything")) << t.Dump();
  EXPECT_EQ(t.screen().Find(" Node #1 \u00B7 Sysop Person"), (testsupport::Position{1, 23}))
      << t.Dump();
}

}  // namespace
