// The sysop console as a sysop uses it: a remote door with its caller on a
// socket, and `kivor /SPY` or `kivor /SPY<n>` in a terminal beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sysop/node_socket.h"
#include "sysop/protocol.h"
#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::Terminal;
using testsupport::VtermScreen;

// The door as a host starts it for a caller on a socket.
struct Door {
  // Only a reference to the directory is kept, so the DoorFiles must outlive the Door.
  explicit Door(const DoorFiles& dir) : dir_(dir) {}
  ::testing::AssertionResult Start() {
    // Success means that the process runs, the menu is on the caller's screen and the node's
    // socket exists, so a viewer can be started right after it. The first step that fails returns
    // its own message.
    testsupport::ProcessOptions o = dir_.OnSocket();
    o.stderr_mode = testsupport::StderrMode::kCapture;
    o.rows = 24;
    if (!caller.Start(o)) return ::testing::AssertionFailure() << caller.Error();
    if (auto r = doortest::WaitForMenu(caller); !r) return r;
    return Served();
  }
  // Waits until the node's socket is there.
  ::testing::AssertionResult Served() {
    // Polls every 10 ms, 1500 times, which gives the door about 15 seconds before the failure
    // shows the caller's screen.
    for (int i = 0; i < 1500; ++i) {
      if (dir_.Exists("nodes/1.sock")) return ::testing::AssertionSuccess();
      usleep(10000);
    }
    return ::testing::AssertionFailure() << "no nodes/1.sock\n" << caller.Dump();
  }
  Terminal caller{testsupport::TerminalEncoding::kCp437};

 private:
  const DoorFiles& dir_;
};

// `kivor` with `args` in the door directory, in a sysop's terminal.
::testing::AssertionResult StartViewer(Terminal& t, const DoorFiles& dir, std::string args) {
  // The text is passed as one single argument. Nothing is awaited here: a test that needs the
  // viewer attached has to wait for its screen or its status line.
  testsupport::ProcessOptions o = dir.Options({std::move(args)});
  if (!t.Start(o)) return ::testing::AssertionFailure() << t.Error();
  return ::testing::AssertionSuccess();
}

// A one-off run of `kivor` with `args`: its exit code and its output.
struct OneRun {
  // Stays -1 when the program could not be started or did not exit by itself, so it can't be
  // mistaken for a real exit code.
  int code = -1;
  std::string out, err;
};
OneRun RunKivor(const DoorFiles& dir, std::vector<std::string> args,
                std::vector<std::string> prefix = {}) {
  testsupport::ProcessOptions o = dir.Options(std::move(args));
  // The run gets no terminal, which is what makes "/SPY1" on a node in use answer that it needs
  // one.
  o.caller = testsupport::CallerKind::kNone;
  o.stderr_mode = testsupport::StderrMode::kCapture;
  // Turns the call into one of the prefix program, with kivor as its argument. With the prefix
  // {"setpriv", "--clear-groups"} and the argument "/SPY", setpriv becomes the program and its
  // arguments are "--clear-groups", the path of kivor and "/SPY".
  if (!prefix.empty()) {
    prefix.push_back(o.program);
    o.program = prefix.front();
    prefix.erase(prefix.begin());
    o.args.insert(o.args.begin(), prefix.begin(), prefix.end());
  }
  testsupport::Process p;
  OneRun r;
  if (!p.Start(o)) return r;
  testsupport::ExitStatus s = p.WaitForExit();
  r.code = s.exited ? s.code : -1;
  r.out = p.Stdout();
  r.err = p.Stderr();
  return r;
}

// One caller stays in the same session throughout, while a first viewer chats and detaches and a
// second one is killed. The caller's bar and a normal exit at the end show that neither viewer's
// end disturbed the door.
TEST(SysopConsole, TheSysopWatchesTypesChatsAndDetachesWhileTheCallerGoesOn) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  // The chat's own screens, without the screen put back at its end.
  dir.Write("KIVOR.INI", "[terminal]\r\nchat_restore = off\r\n");
  Door door(dir);
  ASSERT_TRUE(door.Start());

  Terminal sysop;
  ASSERT_TRUE(StartViewer(sysop, dir, "/SPY1"));
  // The caller's screen, and the status line the caller never sees.
  ASSERT_TRUE(sysop.WaitForText("vote for everything"));
  // Positions are column first, then row. The door was started with 24 rows, so row 25 of the
  // sysop's terminal lies below the caller's screen.
  ASSERT_TRUE(sysop.WaitForTextAt(1, 25, " Node #1"));
  EXPECT_TRUE(sysop.WaitForTextAt(12, 25, "Ann Caller"));
  EXPECT_TRUE(sysop.WaitForTextAt(46, 25, "ALT-C to Chat"));
  EXPECT_EQ(sysop.screen().Foreground(12, 25), 14);
  EXPECT_EQ(sysop.screen().Background(12, 25), 5);

  // ALT-C opens the chat on both screens; each side's text in its colour.
  sysop.PressAlt('c');
  ASSERT_TRUE(door.caller.WaitForText("You are now in CHAT, ALT-C quits"));
  ASSERT_TRUE(sysop.WaitForText("You are now in CHAT, ALT-C quits"));
  sysop.Type("hello there ");
  // The sysop's words must have arrived before the caller types. Otherwise the two texts could
  // mix, and the joined line searched for below would not be there.
  ASSERT_TRUE(door.caller.WaitForText("hello there"));
  door.caller.Type("hi sysop");
  ASSERT_TRUE(sysop.WaitForText("hello there hi sysop"));
  ASSERT_TRUE(door.caller.WaitForText("hello there hi sysop"));
  auto at = door.caller.screen().Find("hello there hi sysop");
  ASSERT_TRUE(at);
  EXPECT_EQ(door.caller.screen().Foreground(at->column, at->row), 9);
  // "hello there " is 12 characters long, so this cell is the first one of "hi sysop". The sysop's
  // text has colour 9 and the caller's colour 12, on both screens.
  EXPECT_EQ(door.caller.screen().Foreground(at->column + 12, at->row), 12);
  at = sysop.screen().Find("hello there hi sysop");
  ASSERT_TRUE(at);
  EXPECT_EQ(sysop.screen().Foreground(at->column, at->row), 9);
  EXPECT_EQ(sysop.screen().Foreground(at->column + 12, at->row), 12);
  // ESC from the caller ends it.
  door.caller.Type("\x1b");
  ASSERT_TRUE(door.caller.WaitForText("Chat with ya later.."));
  ASSERT_TRUE(sysop.WaitForText("Chat with ya later.."));

  // Ctrl-] detaches; the door goes on as before.
  sysop.Type("\x1d");
  testsupport::ExitStatus s = sysop.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe() << sysop.Dump();
  EXPECT_NE(sysop.process().Output().find("Detached from node 1."), std::string::npos);

  // A viewer killed outright changes nothing for the caller either.
  Terminal second;
  // Attaching again also shows that the detach above left the node's socket usable.
  ASSERT_TRUE(StartViewer(second, dir, "/SPY1"));
  ASSERT_TRUE(second.WaitForTextAt(1, 25, " Node #1"));
  second.process().Kill();
  // The exit status is of no interest after a kill. The wait makes sure the viewer is gone before
  // the caller presses the next key.
  second.WaitForExit();

  // Cursor down has to move the bar: colours 15 on 1 at column 33, row 14 mean that item 2 is
  // highlighted.
  door.caller.Type("\x1b[B");
  ASSERT_TRUE(door.caller.WaitUntil(
      [](const VtermScreen& sc) {
        return sc.Foreground(33, 14) == 15 && sc.Background(33, 14) == 1;
      },
      "the bar on item 2"));
  door.caller.Type("q");
  s = door.caller.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe();
  EXPECT_FALSE(dir.Exists("nodes/1.sock"));
}

// A whole session: the caller lists a topic's results and votes. Returns the
// bytes the caller received; `watch` keeps a viewer attached that types nothing.
std::string WholeSession(bool watch) {
  // Each call gets a fresh directory with the same caller, topic and earlier votes, so two
  // sessions can differ only by the viewer.
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Best editor?", "Sysop", {"vi", "emacs"}, {2, 1}});
  Door door(dir);
  // The checks here are EXPECT and not ASSERT, because a failing ASSERT returns without a value
  // and this function returns a string.
  EXPECT_TRUE(door.Start());
  Terminal sysop;
  if (watch) {
    // The viewer must be showing the menu before the first key is typed, so that it is attached
    // for the whole script.
    EXPECT_TRUE(StartViewer(sysop, dir, "/SPY1"));
    EXPECT_TRUE(sysop.WaitForText("vote for everything"));
  }
  Terminal& c = door.caller;
  c.Type("\x1b[B\x1b[B\r");  // see results
  EXPECT_TRUE(doortest::WaitForOutput(c, "Best editor?"));
  c.Type("1\r");
  EXPECT_TRUE(c.WaitForText("emacs"));
  c.Type(" ");
  // The number is how often the text must have appeared in the output so far. The menu is drawn at
  // the start, after the results and after the vote, so its text is awaited a second time here and
  // a third time below. Without the count, the wait would be satisfied by the earlier menu and the
  // next key would come too soon.
  EXPECT_TRUE(doortest::WaitForOutput(c, "vote for everything", 2));
  c.Type("\x1b[B\r");  // vote on one topic
  EXPECT_TRUE(doortest::WaitForOutput(c, "Best editor?", 3));
  c.Type("1\r");
  EXPECT_TRUE(doortest::WaitForOutput(c, "emacs", 2));
  c.Type("2\r");
  EXPECT_TRUE(doortest::WaitForOutput(c, "vote for everything", 3));
  if (watch) {
    EXPECT_TRUE(sysop.WaitForText("vote for everything"));
  }
  c.Type("q");
  testsupport::ExitStatus s = c.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe() << c.Dump();
  if (watch) {
    // No key is sent to the viewer: it has to end by itself, with code 0, once the door has ended.
    s = sysop.WaitForExit();
    EXPECT_TRUE(s.exited && s.code == 0) << s.Describe();
    EXPECT_NE(sysop.process().Output().find("The session on node 1 has ended."), std::string::npos);
  }
  // The topic's counts of 2 and 1 were set up without vote records, so the one record is the vote
  // just cast.
  EXPECT_EQ(dir.Votes().size(), 1u);
  return c.process().Output();
}

TEST(SysopConsole, OnA24RowTerminalTheWatchedStatusLineIsTheLastRow) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  Door door(dir);
  ASSERT_TRUE(door.Start());
  Terminal sysop;
  // StartViewer has no way to set the rows, so the options are built here.
  testsupport::ProcessOptions o = dir.Options({"/SPY1"});
  o.rows = 24;
  ASSERT_TRUE(sysop.Start(o)) << sysop.Error();
  ASSERT_TRUE(sysop.WaitForTextAt(33, 17, "vote for everything"));
  // With no row 25 to use, the status line takes row 24, while the menu text keeps its place at
  // column 33, row 17.
  ASSERT_TRUE(sysop.WaitForTextAt(1, 24, " Node #1"));
  EXPECT_TRUE(sysop.WaitForTextAt(12, 24, "Ann Caller"));
  sysop.Type("\x1d");
  testsupport::ExitStatus s = sysop.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe() << sysop.Dump();
}

TEST(SysopConsole, APassiveViewerChangesNotOneByteTheCallerReceives) {
  std::string alone = WholeSession(false);
  std::string watched = WholeSession(true);
  // Two sessions that both broke off early could also be equal, so the output must first be long
  // enough to be a real one.
  EXPECT_GT(alone.size(), 1000u);
  EXPECT_EQ(alone, watched);
}

TEST(SysopConsole, TheSocketIsGoneAfterEveryKindOfEnd) {
  // The code is the door's exit code, not the viewer's. Ctrl-C in the viewer and SIGTERM end the
  // door with 255, the other ends with 0. A viewer that is attached must exit with 0 in either
  // case.
  struct End {
    const char* what;
    int code;
    bool viewer;
    std::function<void(Door&, Terminal&)> act;
  } ends[] = {
      {"the caller quits", 0, false, [](Door& d, Terminal&) { d.caller.Type("q"); }},
      {"the caller hangs up", 0, false, [](Door& d, Terminal&) { d.caller.HangUp(); }},
      {"ALT-H in the viewer", 0, true, [](Door&, Terminal& v) { v.PressAlt('h'); }},
      {"Ctrl-C in the viewer", 255, true, [](Door&, Terminal& v) { v.Type("\x03"); }},
      {"SIGTERM", 255, false, [](Door& d, Terminal&) { d.caller.process().Signal(SIGTERM); }},
      {"SIGHUP", 0, false, [](Door& d, Terminal&) { d.caller.process().Signal(SIGHUP); }},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    Door door(dir);
    ASSERT_TRUE(door.Start());
    Terminal sysop;
    // The key must go to a viewer that is already attached, so its status line is awaited before
    // the action.
    if (e.viewer) {
      ASSERT_TRUE(StartViewer(sysop, dir, "/SPY1"));
      ASSERT_TRUE(sysop.WaitForTextAt(1, 25, " Node #1"));
    }
    e.act(door, sysop);
    // The socket may only be looked for after the door has exited, since the door removes it on
    // its way out.
    testsupport::ExitStatus s = door.caller.WaitForExit();
    EXPECT_TRUE(s.exited) << s.Describe();
    EXPECT_EQ(s.code, e.code);
    EXPECT_FALSE(dir.Exists("nodes/1.sock"));
    if (e.viewer) {
      s = sysop.WaitForExit();
      EXPECT_TRUE(s.exited && s.code == 0) << s.Describe();
      const std::string& shown = sysop.process().Output();
      EXPECT_NE(shown.find("The session on node 1 has ended."), std::string::npos) << shown;
      // Of the ends with a viewer only ALT-H has code 0, so the hang-up message is expected for
      // that one and not for Ctrl-C.
      if (e.code == 0) {
        EXPECT_NE(shown.find("User Hung up!"), std::string::npos) << shown;
      }
    }
  }
}

TEST(SysopConsole, TheNodeListAndEveryRefusalInOneLine) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Best editor?", "Sysop", {"vi", "emacs"}, {}});

  // Before any door has run here there is no nodes/: from here nothing can be
  // told about the nodes (a sysop in the wrong directory would be told that
  // none is in use while callers are in).
  const std::string noNodes =
      "kivor /SPY: there is no nodes/ here: this is not a door directory (or no door has "
      "started in it yet).\n";
  // The lower-case spelling has to be taken as the same switch, and both the list and the viewer
  // must refuse with the same line.
  for (const char* arg : {"/spy", "/SPY1"}) {
    OneRun none = RunKivor(dir, {arg});
    EXPECT_EQ(none.code, 1) << arg;
    EXPECT_EQ(none.err, noNodes) << arg;
    EXPECT_EQ(none.out, "") << arg;
  }
  EXPECT_FALSE(dir.Exists("strings.txt")) << "decided before anything is written";

  Door door(dir);
  ASSERT_TRUE(door.Start());
  OneRun list = RunKivor(dir, {"/SPY"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("   1  Ann Caller"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("menu"), std::string::npos) << list.out;
  // Moves the door from the menu to the topic prompt, so that the next list must show "voting" in
  // place of "menu".
  door.caller.Type("\x1b[A\r");  // vote on one topic: it asks for the topic
  ASSERT_TRUE(doortest::WaitForOutput(door.caller, "Best editor?"));
  list = RunKivor(dir, {"/SPY"});
  EXPECT_NE(list.out.find(" voting"), std::string::npos) << list.out;

  // A second door of node 1 runs without a socket and leaves the first one's.
  {
    // Start is not used for the twin, because its last step looks for nodes/1.sock, and that file
    // belongs to the first door.
    Door twin(dir);
    testsupport::ProcessOptions o = dir.OnSocket();
    o.stderr_mode = testsupport::StderrMode::kCapture;
    ASSERT_TRUE(twin.caller.Start(o));
    ASSERT_TRUE(doortest::WaitForMenu(twin.caller));
    twin.caller.Type("q");
    EXPECT_EQ(twin.caller.WaitForExit().code, 0);
    EXPECT_NE(twin.caller.process().Stderr().find("another door of node 1"), std::string::npos)
        << twin.caller.process().Stderr();
    // Checked after the twin has quit: its exit must not remove a socket that it did not create.
    EXPECT_TRUE(dir.Exists("nodes/1.sock"));
  }

  // 0 and 256 lie just outside the range of 1 to 255, while 2 lies inside it but has no door.
  // "/SPY1" names the node in use, so it gets past those checks and fails only for want of a
  // terminal.
  struct Refusal {
    const char* arg;
    const char* says;
  } refusals[] = {
      {"/SPY2", "Node 2 is not in use.\n"},
      {"/SPY0", "kivor /SPY: \"0\" is not a node number from 1 to 255.\n"},
      {"/SPY256", "kivor /SPY: \"256\" is not a node number from 1 to 255.\n"},
      {"/SPYX", "kivor /SPY: \"X\" is not a node number from 1 to 255.\n"},
      {"/SPY1", "kivor /SPY1 needs a terminal to show the node on.\n"},
  };
  for (const Refusal& r : refusals) {
    OneRun run = RunKivor(dir, {r.arg});
    EXPECT_EQ(run.code, 1) << r.arg;
    EXPECT_EQ(run.err, r.says) << r.arg;
    EXPECT_EQ(run.out, "") << r.arg;
  }

  // Everything above has been checked by now, so a run without root skips only the part with the
  // second uid.
  if (geteuid() != 0) GTEST_SKIP() << "a second uid (setpriv) needs root";
  // The other uid must be able to enter the directory. Otherwise the run could fail before it
  // reaches the refusal tested here.
  chmod(dir.Path().c_str(), 0755);
  OneRun other =
      RunKivor(dir, {"/SPY"}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.err, "kivor /SPY: only uid 0 or root may watch the nodes here.\n");
  other = RunKivor(dir, {"/SPY1"}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.err, "kivor /SPY: only uid 0 or root may watch the nodes here.\n");
  door.caller.Type("\r");
}

// A door of another build on node 3: it holds the node's lock and socket and
// greets every viewer with a Hello of protocol version 2.
class OtherVersionDoor {
 public:
  // Takes the node the way a door does, through OpenNodesDirectory and NodeListener, so kivor
  // finds a real socket. If either step fails, listener_ stays empty and the reason is reported
  // here.
  explicit OtherVersionDoor(const DoorFiles& dir) {
    std::string why;
    nodes_ = sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why);
    if (nodes_.IsOpen()) listener_ = sysop::NodeListener::Open(nodes_.Fd(), 3, why);
    EXPECT_TRUE(listener_) << why;
  }
  // Greets whoever connects until `p` ends.
  testsupport::ExitStatus ServeUntilExit(testsupport::Process& p) {
    // Accepted connections are kept until the process has ended. A handle local to one pass would
    // be destroyed with it, and the viewer could see a closed connection instead of the greeting's
    // effect.
    std::vector<platform::FileHandle> peers;
    // At most 1000 passes of about 10 ms each, so a viewer that never ends can't hold the loop for
    // much longer than 10 seconds.
    for (int i = 0; i < 1000 && p.Running(); ++i) {
      std::string refused;
      // Without a listener the handle stays closed, and the loop just pumps the process until it
      // ends.
      platform::FileHandle peer = listener_ ? listener_->Accept(refused) : platform::FileHandle();
      if (peer.IsOpen()) {
        std::string hello;
        // The version is 2 and the node 3, which matches the socket the listener holds.
        sysop::protocol::AppendHello(hello, sysop::protocol::From::kDoor,
                                     {2, 3, sysop::protocol::Mode::kAttach});
        // MSG_NOSIGNAL turns a peer that has already gone into a failed send. A SIGPIPE would end
        // the whole test program.
        EXPECT_EQ(send(peer.Fd(), hello.data(), hello.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(hello.size()));
        peers.push_back(std::move(peer));
      }
      p.Pump(std::chrono::milliseconds(10));
    }
    return p.WaitForExit();
  }

 private:
  // Declared before the listener, which was opened with this directory's descriptor. Members are
  // destroyed in reverse, so the listener goes first, while the directory is still open.
  platform::FileHandle nodes_;
  std::unique_ptr<sysop::NodeListener> listener_;
};

// A door on node 4 that greets a viewer as this version does (with its Info
// unless `info` is false) and then sends `after`.
class BrokenDoor {
 public:
  // The bytes in `after` are sent exactly as given, so a test can pass a valid frame such as Busy
  // as well as a broken one.
  BrokenDoor(const DoorFiles& dir, std::string after, bool info = true)
      : after_(std::move(after)), info_(info) {
    std::string why;
    nodes_ = sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why);
    if (nodes_.IsOpen()) listener_ = sysop::NodeListener::Open(nodes_.Fd(), 4, why);
    EXPECT_TRUE(listener_) << why;
  }
  testsupport::ExitStatus ServeUntilExit(testsupport::Process& p) {
    std::vector<platform::FileHandle> peers;
    for (int i = 0; i < 1000 && p.Running(); ++i) {
      std::string refused;
      platform::FileHandle peer = listener_ ? listener_->Accept(refused) : platform::FileHandle();
      if (peer.IsOpen()) {
        namespace cp = sysop::protocol;
        std::string bytes;
        // The greeting carries the current version and the right node number, so the viewer
        // accepts it and goes on to the bytes that the test is about.
        cp::AppendHello(bytes, cp::From::kDoor, {cp::kVersion, 4, cp::Mode::kAttach});
        cp::Info info;
        info.callerName = "Ann Caller";
        if (info_) cp::AppendInfo(bytes, info);
        bytes += after_;
        // Greeting, Info and the extra bytes go out in one send, so the viewer may find them all
        // in a single read.
        EXPECT_EQ(send(peer.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        peers.push_back(std::move(peer));
      }
      p.Pump(std::chrono::milliseconds(10));
    }
    return p.WaitForExit();
  }

 private:
  std::string after_;
  bool info_;
  // The same order as in OtherVersionDoor: the directory has to outlive the listener.
  platform::FileHandle nodes_;
  std::unique_ptr<sysop::NodeListener> listener_;
};

TEST(SysopConsole, AWatchedDoorThatBreaksTheProtocolEndsTheViewerWithExitCode1) {
  struct Case {
    // A frame is a type byte, a length of two bytes with the low one first, and then the payload.
    // In the first case 04 is the type, 04 00 announces four bytes, and 00 01 01 01 follow. The
    // second has type 0x63 and length 0. Both are built with an explicit size, because the zero
    // bytes would otherwise end the string early.
    std::string bytes;
    const char* says;
  };
  // A screen update whose cell run has half a cell; a frame of no known type.
  const Case cases[] = {
      {std::string("\x04\x04\x00\x00\x01\x01\x01", 7), "Node 4's door sent a malformed message."},
      {std::string("\x63\x00\x00", 3), "Node 4's door sent a message of an unknown type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    // The door must be listening before the viewer starts, or the viewer would find node 4 not in
    // use.
    BrokenDoor door(dir, c.bytes);
    Terminal sysop;
    ASSERT_TRUE(StartViewer(sysop, dir, "/SPY4"));
    // This process plays the door, so it has to keep serving while the viewer runs. A plain wait
    // for the exit would leave the connection unanswered.
    testsupport::ExitStatus s = door.ServeUntilExit(sysop.process());
    EXPECT_TRUE(s.exited && s.code == 1) << s.Describe();
    EXPECT_NE(sysop.process().Stderr().find(std::string(c.says) + "\n"), std::string::npos)
        << sysop.process().Stderr();
  }
}

TEST(SysopConsole, ADoorWithEveryViewerSlotTakenSaysSoNotAUid) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  std::string busy;
  sysop::protocol::AppendBusy(busy);
  // The viewer gets a Hello and then Busy, with no Info between them.
  BrokenDoor door(dir, busy, /*info=*/false);
  Terminal sysop;
  ASSERT_TRUE(StartViewer(sysop, dir, "/SPY4"));
  testsupport::ExitStatus s = door.ServeUntilExit(sysop.process());
  EXPECT_TRUE(s.exited && s.code == 1) << s.Describe();
  EXPECT_EQ(sysop.process().Stderr(),
            "Node 4 has no viewer slot free: 8 viewers watch it already; try again later.\n");

  // RunKivor would block until the list ends, and nobody would answer for node 4 meanwhile. So the
  // process is started by hand and the door served beside it.
  testsupport::ProcessOptions o = dir.Options({"/SPY"});
  o.caller = testsupport::CallerKind::kNone;
  o.stderr_mode = testsupport::StderrMode::kCapture;
  testsupport::Process list;
  ASSERT_TRUE(list.Start(o)) << list.Error();
  s = door.ServeUntilExit(list);
  // A full node is an error for a viewer but only one more row for the list, which still exits
  // with 0.
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe();
  EXPECT_NE(list.Stdout().find("   4  (in use, no viewer slot free: 8 viewers watch it)"),
            std::string::npos)
      << list.Stdout();
}

TEST(SysopConsole, ADoorOfAnotherProtocolVersionIsToldApart) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  OtherVersionDoor door(dir);

  Terminal sysop;
  ASSERT_TRUE(StartViewer(sysop, dir, "/SPY3"));
  // The viewer must give up on the Hello alone, since this door sends nothing after it.
  testsupport::ExitStatus s = door.ServeUntilExit(sysop.process());
  EXPECT_TRUE(s.exited && s.code == 1) << s.Describe();
  EXPECT_NE(sysop.process().Stderr().find(
                "Node 3's door speaks version 2 of the sysop console protocol, this kivor "
                "version 1: use the kivor the door runs."),
            std::string::npos)
      << sysop.process().Stderr();

  testsupport::ProcessOptions o = dir.Options({"/SPY"});
  o.caller = testsupport::CallerKind::kNone;
  o.stderr_mode = testsupport::StderrMode::kCapture;
  testsupport::Process list;
  ASSERT_TRUE(list.Start(o)) << list.Error();
  // The same door object answers a second process here. The list can't show a caller's name for
  // this node, but it must still report the node as in use.
  s = door.ServeUntilExit(list);
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe();
  EXPECT_NE(list.Stdout().find("   3  (in use, speaks another version of the sysop console)"),
            std::string::npos)
      << list.Stdout();
}

}  // namespace
