// The door under the three kinds of Linux BBS host, run as they run it: a
// stdio pty left in cooked mode, an inherited socket that the door must speak
// telnet on, a serial-style tty handle, and a connect-back port; the caller
// is a terminal emulator (behind a scripted telnet client where the channel
// speaks telnet).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/hosts/door_host.h"
#include "tests/support/process.h"
#include "tests/support/telnet_peer.h"
#include "tests/support/terminal.h"

namespace {

using hosttest::AddTopic;
using hosttest::Door32;
using hosttest::DoorDir;
using hosttest::EndsWith;
using hosttest::kTitleScreen;
using hosttest::WaitForMenu;
using testsupport::CallerKind;
using testsupport::Millis;
using testsupport::TelnetPeer;
using testsupport::Terminal;
using testsupport::TerminalEncoding;

int Occurrences(std::string_view s, std::string_view text) {
  int n = 0;
  for (std::size_t at = s.find(text); at != std::string_view::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

int OccurrencesOnScreen(const testsupport::VtermScreen& s, std::string_view text) {
  int n = 0;
  for (int row = 1; row <= s.Rows(); ++row) n += Occurrences(s.RowText(row), text);
  return n;
}

std::string Nul() {
  return std::string(1, '\0');
}

TEST(InheritedSocket, Door32TelnetNegotiatesFoldsLineEndsFiltersCommandsAndKeepsFfBytes) {
  DoorDir dir;
  ASSERT_TRUE(dir.Prepare("DOOR32.SYS"));
  dir.WriteLines("DOOR32.SYS", Door32{}.Lines());
  Terminal t(TerminalEncoding::kCp437);
  TelnetPeer peer;
  peer.Attach(t);
  testsupport::ProcessOptions o = dir.Options();
  o.caller = CallerKind::kSocket;
  o.caller_fd = 3;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(WaitForMenu(t));

  // The door offers echo and suppress-go-ahead and binary both ways, so the
  // caller's client sends each key at once and echoes nothing itself.
  EXPECT_TRUE(peer.Saw(TelnetPeer::kWill, TelnetPeer::kEcho));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kWill, TelnetPeer::kSga));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kDo, TelnetPeer::kSga));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kWill, TelnetPeer::kBinary));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kDo, TelnetPeer::kBinary));
  // The title screen's 0xFF bytes arrive as they are in the file.
  EXPECT_NE(peer.Data().find(kTitleScreen), std::string::npos);
  EXPECT_TRUE(t.WaitForText("Kivor at the"));

  // The client offers window size and terminal type; both are refused.
  t.Type(TelnetPeer::Negotiation(TelnetPeer::kWill, TelnetPeer::kWindowSize) +
         TelnetPeer::Negotiation(TelnetPeer::kWill, TelnetPeer::kTerminalType));
  // Enter as CR LF at the menu; a title with a NOP and a window-size report
  // inside it, ended by CR NUL; choices ended by CR LF and CR NUL.
  const std::string nop = "\xff\xf1";
  const std::string naws = std::string("\xff\xfa\x1f", 3) + Nul() + "P" + Nul() + "\x19\xff\xf0";
  t.Type("\r\n");
  ASSERT_TRUE(t.WaitForText("Enter topic to vote on;"));
  t.Type("Lu" + nop + "nch?" + naws + "\r" + Nul());
  ASSERT_TRUE(t.WaitForText("Enter choices"));
  t.Type("Pizza\r\nTa" + nop + "cos\r" + Nul() + "\r\n");
  ASSERT_TRUE(t.WaitForTextAt(32, 13, "     add a topic    "));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kDont, TelnetPeer::kWindowSize));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kDont, TelnetPeer::kTerminalType));

  // The choices of topic 1, asked for with CR LF: the LF is no key of its
  // own, so the "press any key" wait is still there after it.
  t.Type("\x1b[B\r\n");
  ASSERT_TRUE(t.WaitForText("Show choices from which topic?"));
  t.Type("1\r\n");
  ASSERT_TRUE(t.WaitForText("press any key"));
  t.Settle();
  EXPECT_TRUE(t.screen().Contains("Tacos"));
  EXPECT_TRUE(t.screen().Contains("press any key"));
  t.Type("x");
  ASSERT_TRUE(t.WaitForTextGone("press any key"));
  t.Type("q");
  ASSERT_TRUE(EndsWith(t, 0));

  std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 1u);
  EXPECT_EQ(topics[0].title.View(), "Lunch?");
  EXPECT_EQ(topics[0].author.View(), "Jane Caller");
  ASSERT_EQ(topics[0].choiceCount, 2);
  EXPECT_EQ(topics[0].choices[0].View(), "Pizza");
  EXPECT_EQ(topics[0].choices[1].View(), "Tacos");
  // The reset of the caller's colours is the last thing sent; nothing of
  // the session went to standard output.
  EXPECT_TRUE(peer.Data().ends_with("\x1b[0m"));
  EXPECT_EQ(t.process().Stdout(), "");
}

TEST(ConnectBack, TheDoorConnectsToTheHostsPortSpeaksRawAndEndsItsOutput) {
  struct Case {
    std::string what, dropType;
  };
  for (const Case& c :
       {Case{"DOOR32.SYS with handle -1", "DOOR32.SYS"}, Case{"DOOR.SYS", "DOOR.SYS"}}) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    ASSERT_TRUE(dir.Prepare(c.dropType));
    Door32 door32;
    door32.handle = "-1";
    dir.WriteLines("DOOR32.SYS", door32.Lines());
    dir.WriteLines("DOOR.SYS", hosttest::DoorSysLines());
    testsupport::LocalListener host;
    ASSERT_TRUE(host.Ok());
    Terminal t(TerminalEncoding::kCp437);
    testsupport::ProcessOptions o = dir.Options({"/P" + std::to_string(host.Port())});
    o.caller = CallerKind::kNone;
    ASSERT_TRUE(t.Start(o)) << t.Error();
    ASSERT_TRUE(t.process().AcceptCaller(host)) << t.Dump();
    ASSERT_TRUE(WaitForMenu(t));
    // The host bridges the caller: the bytes are raw, without telnet.
    EXPECT_NE(t.process().Output().find(kTitleScreen), std::string::npos);
    EXPECT_EQ(t.process().Output().find("\xff\xfb"), std::string::npos);
    ASSERT_TRUE(AddTopic(t, "\r", "Lunch?", {"Pizza"}));
    t.Type("q");
    ASSERT_TRUE(EndsWith(t, 0));
    // Everything came before the end of the connection.
    EXPECT_TRUE(t.process().CallerClosed());
    EXPECT_TRUE(t.process().Output().ends_with("\x1b[0m"));
    ASSERT_EQ(dir.Topics().size(), 1u);
    EXPECT_EQ(dir.Topics()[0].author.View(), "Jane Caller");
  }
}

TEST(StdioHost, ACookedPtyBecomesRawNoDoubleEchoAndEnterArrivesAsCr) {
  // The BBS runs in its own directory and calls the door through the
  // wrapper script of the host guide, with the node and the full path of the
  // drop file it wrote in lower case into a node directory.
  DoorDir dir;
  ASSERT_TRUE(dir.Prepare("DOOR.SYS"));
  testsupport::TempDir bbs;
  ASSERT_EQ(mkdir(bbs.File("node3").c_str(), 0755), 0);
  bbs.WriteLines("node3/door.sys", hosttest::DoorSysLines());
  bbs.Write("run-kivor",
            "#!/bin/sh\n"
            "node=\"$1\"; drop=\"$2\"; shift 2\n"
            "cd '" +
                dir.Path() +
                "' || exit 1\n"
                "exec '" KIVOR_BINARY "' \"/n$node\" \"/d$drop\" \"$@\"\n");
  testsupport::ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {bbs.File("run-kivor"), "3", bbs.File("node3/door.sys")};
  o.dir = bbs.Path();
  o.rows = 24;
  ASSERT_FALSE(o.raw);  // the host left its pty in cooked mode
  Terminal t(TerminalEncoding::kCp437);
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(WaitForMenu(t));
  t.Type("\r");
  ASSERT_TRUE(t.WaitForText("Enter topic to vote on;"));
  // Each key shows once, as the door echoes it, before Enter is pressed.
  t.Type("abc");
  ASSERT_TRUE(t.WaitForText("abc"));
  t.Settle();
  EXPECT_EQ(OccurrencesOnScreen(t.screen(), "abc"), 1) << t.Dump();
  EXPECT_EQ(OccurrencesOnScreen(t.screen(), "aa"), 0) << t.Dump();
  t.Type("\r");
  ASSERT_TRUE(t.WaitForText("Enter choices"));
  t.Type("x\r\r");
  ASSERT_TRUE(t.WaitForTextAt(32, 13, "     add a topic    "));
  t.Type("q");
  ASSERT_TRUE(EndsWith(t, 0));
  ASSERT_EQ(dir.Topics().size(), 1u);
  EXPECT_EQ(dir.Topics()[0].title.View(), "abc");
  EXPECT_EQ(dir.Topics()[0].author.View(), "Jane Caller");
}

// The arrangements of DOOR32.SYS that hosts use, each with a caller who
// adds a topic: the author is the real name of line 6, never the alias.
TEST(Door32Sys, FieldsAndCommTypesAsHostsWriteThem) {
  enum class Caller { kStdioPty, kSocket, kTty };
  struct Case {
    std::string what;
    Door32 file;
    Caller caller;
    bool inNodeDirectory;  // a lower-case door32.sys in a directory of its own
    bool dNamesTheFile;    // "/D" is the file's full path, else its directory
    bool ansi;
  };
  Door32 stdio, telnet, serial, plain, rip;
  stdio.commType = "0", stdio.handle = "7";  // a live socket the host still reads
  serial.commType = "1", serial.handle = "5";
  plain.emulation = "0";
  rip.emulation = "3";
  const std::vector<Case> cases = {
      {"comm type 0: stdio, the socket on line 2 left alone", stdio, Caller::kStdioPty, false,
       false, true},
      {"comm type 2, found in a /D directory", telnet, Caller::kSocket, true, false, true},
      {"comm type 1, /D naming the file", serial, Caller::kTty, true, true, true},
      {"emulation 0: plain text", plain, Caller::kSocket, false, false, false},
      {"emulation 3: RIP shows the ANSI screens", rip, Caller::kSocket, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    ASSERT_TRUE(dir.Prepare("DOOR32.SYS"));
    std::vector<std::string> args;
    if (c.inNodeDirectory) {
      ASSERT_EQ(mkdir(dir.File("node1").c_str(), 0755), 0);
      dir.WriteLines("node1/door32.sys", c.file.Lines());
      args.push_back("/D" + dir.File(c.dNamesTheFile ? "node1/door32.sys" : "node1"));
    } else {
      dir.WriteLines("DOOR32.SYS", c.file.Lines());
    }
    testsupport::ProcessOptions o = dir.Options(args);
    int hostSocket[2] = {-1, -1};
    if (c.caller == Caller::kStdioPty) {
      // The host's own end of the caller's socket, with keys the door must not take.
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, hostSocket), 0);
      ASSERT_EQ(write(hostSocket[1], "keys", 4), 4);
      o.extra_fds = {{hostSocket[0], 7}};
    } else if (c.caller == Caller::kSocket) {
      o.caller = CallerKind::kSocket;
      o.caller_fd = 3;
    } else {
      o.caller = CallerKind::kTty;
      o.caller_fd = 5;
    }
    Terminal t(TerminalEncoding::kCp437);
    TelnetPeer peer;
    if (c.caller == Caller::kSocket) peer.Attach(t);
    ASSERT_TRUE(t.Start(o)) << t.Error();
    ASSERT_TRUE(WaitForMenu(t));
    ASSERT_TRUE(AddTopic(t, "\r", "Lunch?", {"Pizza"}));
    t.Type("q");
    ASSERT_TRUE(EndsWith(t, 0));
    ASSERT_EQ(dir.Topics().size(), 1u);
    EXPECT_EQ(dir.Topics()[0].author.View(), "Jane Caller");
    const std::string& seen = c.caller == Caller::kSocket ? peer.Data() : t.process().Output();
    // An ANSI caller gets the status colour at the start and cursor moves.
    EXPECT_EQ(seen.find("\x1b[1;33m\x1b[40m") != std::string::npos, c.ansi);
    EXPECT_EQ(seen.find("\x1b[13;32H") != std::string::npos, c.ansi);
    EXPECT_EQ(c.caller == Caller::kSocket, peer.Saw(TelnetPeer::kWill, TelnetPeer::kEcho));
    if (hostSocket[0] >= 0) {
      char buf[8] = {};
      EXPECT_EQ(recv(hostSocket[0], buf, sizeof buf, MSG_DONTWAIT), 4);
      EXPECT_EQ(std::string(buf), "keys");
      close(hostSocket[0]);
      close(hostSocket[1]);
    }
  }
}

TEST(Door32Sys, NoMinutesLeftEndsTheSessionAtOnce) {
  DoorDir dir;
  ASSERT_TRUE(dir.Prepare("DOOR32.SYS"));
  Door32 file;
  file.minutes = "0";
  dir.WriteLines("DOOR32.SYS", file.Lines());
  testsupport::ProcessOptions o = dir.Options();
  o.caller = CallerKind::kSocket;
  testsupport::Process p;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.Stderr().find("You ran out of time!"), std::string::npos) << p.Stderr();
}

TEST(StartUp, AChannelThatCannotBeUsedStopsWithAClearMessageAndExitCode1) {
  struct Case {
    std::string what;
    Door32 file;
    std::vector<std::string> args;
    bool writeFile;
    std::string message;
  };
  Door32 closed, stdio;
  closed.handle = "7";
  stdio.commType = "0";
  const std::vector<Case> cases = {
      {"DOOR32.SYS names a handle that is not open",
       closed,
       {},
       true,
       "HEY! Handle 7 of DOOR32.SYS is not open!"},
      {"/H names a handle that is not open",
       stdio,
       {"/H9"},
       true,
       "HEY! Handle 9 of /H is not open!"},
      {"no DOOR32.SYS",
       stdio,
       {},
       false,
       "HEY! DOOR32.SYS Can't be opened for input!\nDOOR32.SYS: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    ASSERT_TRUE(dir.Prepare("DOOR32.SYS"));
    if (c.writeFile) dir.WriteLines("DOOR32.SYS", c.file.Lines());
    testsupport::ProcessOptions o = dir.Options(c.args);
    o.caller = CallerKind::kNone;
    testsupport::Process p;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    testsupport::ExitStatus s = p.WaitForExit();
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(p.Stderr(), c.message + "\n");  // the host's log: the message and its reason
    EXPECT_EQ(p.Stdout(), "");
  }
}

TEST(HangUp, EachChannelKindEndsTheSessionWithExitCode0) {
  enum class Kind { kStdioPty, kSocket, kTty, kConnectBack };
  struct Case {
    std::string what;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"stdio pty", Kind::kStdioPty},
      {"inherited telnet socket", Kind::kSocket},
      {"inherited tty", Kind::kTty},
      {"connect-back", Kind::kConnectBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    ASSERT_TRUE(dir.Prepare("DOOR32.SYS"));
    Door32 file;
    std::vector<std::string> args;
    testsupport::ProcessOptions o;
    testsupport::LocalListener host;
    switch (c.kind) {
      case Kind::kStdioPty:
        file.commType = "0";
        break;
      case Kind::kSocket:
        o.caller = CallerKind::kSocket;
        o.caller_fd = 3;
        break;
      case Kind::kTty:
        file.commType = "1", file.handle = "4";
        o.caller = CallerKind::kTty;
        o.caller_fd = 4;
        break;
      case Kind::kConnectBack:
        file.handle = "-1";
        args.push_back("/P" + std::to_string(host.Port()));
        o.caller = CallerKind::kNone;
        break;
    }
    dir.WriteLines("DOOR32.SYS", file.Lines());
    testsupport::ProcessOptions base = dir.Options(args);
    o.program = base.program;
    o.args = base.args;
    o.dir = base.dir;
    Terminal t(TerminalEncoding::kCp437);
    TelnetPeer peer;
    if (c.kind == Kind::kSocket) peer.Attach(t);
    ASSERT_TRUE(t.Start(o)) << t.Error();
    if (c.kind == Kind::kConnectBack) {
      ASSERT_TRUE(t.process().AcceptCaller(host)) << t.Dump();
    }
    ASSERT_TRUE(WaitForMenu(t));
    t.HangUp();
    ASSERT_TRUE(EndsWith(t, 0));
    EXPECT_NE(t.process().Stderr().find("User Hung up!  Returning to BBS!"), std::string::npos)
        << t.process().Stderr();
  }
}

TEST(StdioHost, AHostThatStopsReadingWhenTheDoorEndsStillGetsTheLastBytes) {
  DoorDir dir;
  ASSERT_TRUE(dir.Prepare("DOOR.SYS"));
  dir.WriteLines("DOOR.SYS", hosttest::DoorSysLines());
  testsupport::Process p;
  ASSERT_TRUE(p.Start(dir.Options())) << p.Error();
  ASSERT_TRUE(p.WaitForOutput("vote for everything"));
  ASSERT_TRUE(p.Send("q"));
  // The host reads the pty only while the door runs.
  while (p.Running()) p.Pump(Millis{20});
  EXPECT_TRUE(p.Output().ends_with("\x1b[0m")) << testing::PrintToString(p.Output());
}

}  // namespace
