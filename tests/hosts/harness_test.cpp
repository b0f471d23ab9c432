// The end-to-end harness itself, checked with ordinary system programs: the
// caller arrangements, the captured streams, exit statuses, the terminal
// emulator's screen, colours and keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/telnet_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "tests/support/vterm_screen.h"

namespace testsupport {
namespace {

// Checks the test harness against ordinary system programs, so that a failure in a door or editor
// test can be put down to the program under test. Most tests build options with the shell helper,
// start a process or a terminal, send input and compare exact bytes, screen cells or exit
// statuses. The caller's stream, plain standard output and standard error are looked at
// separately, because the caller may sit on a pty, a pipe, a socket or a connection made back to
// the test. The screen and telnet decoder tests feed bytes straight in and start no program.
ProcessOptions Shell(std::string script, CallerKind caller = CallerKind::kPty) {
  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  o.caller = caller;
  return o;
}

TEST(HarnessTerminal, ShowsColouredTextAtItsPlace) {
  Terminal t;
  // The sleep keeps the program alive while the screen is examined. Bold yellow becomes PC colour
  // 14, which is 6 for yellow plus 8 for bold, and the reset brings back 7. "there" fills columns
  // 10 to 14, so the cursor ends in column 15.
  ASSERT_TRUE(t.Start(Shell("printf '\\033[1;33mhi\\033[0m\\033[3;10Hthere'; sleep 30")))
      << t.Error();
  ASSERT_TRUE(t.WaitForTextAt(10, 3, "there"));
  EXPECT_EQ(t.screen().Find("hi"), (Position{1, 1}));
  EXPECT_EQ(t.screen().Foreground(1, 1), 14);
  EXPECT_EQ(t.screen().Background(1, 1), 0);
  EXPECT_EQ(t.screen().Foreground(10, 3), 7);
  EXPECT_EQ(t.screen().Cursor(), (Position{15, 3}));
  EXPECT_EQ(t.screen().RowText(3), std::string(9, ' ') + "there" + std::string(66, ' '));
}

TEST(HarnessTerminal, FailedWaitShowsTheScreenAndEndsWithTheProgram) {
  Terminal t;
  // The program ends by itself, so the wait can fail at once instead of running into its time
  // limit. The failure message must then hold the screen with row numbers, the exit status and the
  // standard error text.
  ASSERT_TRUE(t.Start(Shell("printf 'visible text'; echo oops >&2"))) << t.Error();
  ::testing::AssertionResult r = t.WaitForText("never shown");
  ASSERT_FALSE(r);
  std::string message = r.message();
  EXPECT_NE(message.find(" 1|visible text\n"), std::string::npos) << message;
  EXPECT_NE(message.find("exit code 0"), std::string::npos) << message;
  EXPECT_NE(message.find("oops"), std::string::npos) << message;
}

TEST(HarnessTerminal, AnswersCursorPositionQueries) {
  Terminal t;
  // The cursor is put at row 3, column 7, and its position is asked for. The answer is six bytes,
  // an escape and "[3;7R", which is why head takes 6. The escape is turned into "E" so that the
  // reply can be read on the screen.
  ProcessOptions o = Shell(
      "printf '\\033[3;7H\\033[6n'; r=$(head -c 6 | tr '\\033' E); "
      "printf '\\033[5;1Hreply %s' \"$r\"");
  // In cooked mode the pty would hold the answer back until a line end came, and head would wait
  // for ever.
  o.raw = true;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(t.WaitForText("reply E[3;7R"));
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST(HarnessTerminal, WindowSizeAndEnvironmentReachTheProgram) {
  struct Case {
    int columns, rows;
    const char* size;
  };
  for (Case c : {Case{80, 25, "25 80"}, Case{100, 30, "30 100"}}) {
    Terminal t;
    // stty prints rows before columns. ${LINES-none} gives "none" only when LINES is not set at
    // all, so the output shows that unset_env wins over the value 99 in env. TERM, LANG and LC_ALL
    // are not set here and come from the harness.
    ProcessOptions o = Shell("echo \"$(stty size) $TERM $LANG $LC_ALL ${LINES-none} $EXTRA\"");
    o.columns = c.columns;
    o.rows = c.rows;
    o.env = {{"LINES", "99"}, {"EXTRA", "given"}};
    o.unset_env = {"LINES"};
    ASSERT_TRUE(t.Start(o)) << t.Error();
    EXPECT_TRUE(t.WaitForText(std::string(c.size) + " xterm C.UTF-8 C.UTF-8 none given"));
    EXPECT_EQ(t.screen().Columns(), c.columns);
    EXPECT_EQ(t.WaitForExit().code, 0);
  }
}

TEST(HarnessPty, CookedModeEchoesAndMapsLineEndsRawModeDoesNot) {
  struct Case {
    bool raw;
    const char* typed;
    const char* output;
  };
  // In cooked mode the pty echoes the typed text and turns the carriage return into a line feed
  // for cat; each line feed going out becomes CR LF, so the line appears twice. In raw mode there
  // is no echo and no mapping, and cat's single copy comes back unchanged.
  for (Case c : {Case{false, "abc\r", "abc\r\nabc\r\n"}, Case{true, "abc\r", "abc\r"}}) {
    SCOPED_TRACE(c.raw ? "raw" : "cooked");
    Process p;
    ProcessOptions o;
    o.program = "cat";
    o.raw = c.raw;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    ASSERT_TRUE(p.Send(c.typed));
    EXPECT_TRUE(p.WaitForOutput(c.output)) << p.Output();
    // Gives surplus output, such as an unwanted echo in raw mode, time to arrive before the exact
    // comparison.
    p.Pump(Millis{100});
    EXPECT_EQ(p.Output(), c.output);
    p.HangUp();
    ExitStatus s = p.WaitForExit();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.signal, SIGHUP) << s.Describe();
  }
}

TEST(HarnessPty, HangingUpOneCallerLeavesTheOthersConnected) {
  Process first, second;
  ProcessOptions o;
  o.program = "cat";
  ASSERT_TRUE(first.Start(o)) << first.Error();
  // Started while the first pty is open. If this program inherited the test's end of it, closing
  // that end would not hang up the first caller.
  ASSERT_TRUE(second.Start(o)) << second.Error();
  first.HangUp();
  EXPECT_FALSE(first.WaitForExit().running);
  EXPECT_TRUE(second.Running());
  ASSERT_TRUE(second.Send("still here\r"));
  EXPECT_TRUE(second.WaitForOutput("still here\r\nstill here\r\n")) << second.Output();
}

TEST(HarnessPty, WaitingOnOneProgramDrainsTheOthers) {
  // The writer fills its pty many times over; the watcher ends only once the
  // writer has written everything, which it can only do while the test waits
  // on the watcher.
  TempDir dir;
  Process writer, watcher;
  // The file "done" appears only after the whole pipeline has finished, and that needs someone to
  // keep reading the pty.
  ProcessOptions o = Shell("head -c 1000000 /dev/zero | tr '\\000' x; touch done");
  o.raw = true;
  o.dir = dir.Path();
  ASSERT_TRUE(writer.Start(o)) << writer.Error();
  o = Shell("while [ ! -e done ]; do sleep 0.05; done; echo writer finished");
  o.dir = dir.Path();
  ASSERT_TRUE(watcher.Start(o)) << watcher.Error();
  EXPECT_TRUE(watcher.WaitForOutput("writer finished"));
  EXPECT_EQ(writer.WaitForExit().code, 0);
  EXPECT_EQ(writer.Output().size(), 1000000u);
}

TEST(HarnessPty, EverythingWrittenBeforeTheEndIsCollected) {
  Process p;
  // The output is far larger than a pty buffers, so the wait for the exit has to read along or the
  // program would block and never end. What is still buffered at the end must be collected too.
  ProcessOptions o = Shell("head -c 200000 /dev/zero | tr '\\000' x; echo done >&2; exit 4");
  o.raw = true;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 4);
  EXPECT_EQ(p.Output(), std::string(200000, 'x'));
  EXPECT_EQ(p.Stderr(), "done\n");
  EXPECT_TRUE(p.CallerClosed());
}

TEST(HarnessProcess, StandardErrorCapturedApartOrMerged) {
  struct Case {
    CallerKind caller;
    StderrMode mode;
    const char* output;  // on the caller's stream
    const char* err;
  };
  // A pty turns each line feed into CR LF and a pipe does not. Captured standard error has its own
  // channel and keeps the plain line feed, but merged into a pty it is mapped like the rest. With
  // kNull it shows up nowhere.
  const Case cases[] = {
      {CallerKind::kPty, StderrMode::kCapture, "out\r\n", "err\n"},
      {CallerKind::kPty, StderrMode::kMerge, "out\r\nerr\r\n", ""},
      {CallerKind::kPty, StderrMode::kNull, "out\r\n", ""},
      {CallerKind::kPipes, StderrMode::kCapture, "out\n", "err\n"},
      {CallerKind::kPipes, StderrMode::kMerge, "out\nerr\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "caller " << static_cast<int>(c.caller) << " stderr "
                                      << static_cast<int>(c.mode));
    Process p;
    ProcessOptions o = Shell("echo out; echo err >&2", c.caller);
    o.stderr_mode = c.mode;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    EXPECT_EQ(p.WaitForExit().code, 0);
    EXPECT_EQ(p.Output(), c.output);
    EXPECT_EQ(p.Stderr(), c.err);
  }
}

TEST(HarnessProcess, InheritedSocketAtAChosenFd) {
  Process p;
  // The first cat reads standard input, not the socket, so it must meet end of file at once;
  // otherwise the script would hang before it reads "hello" from descriptor 5.
  ProcessOptions o = Shell(
      "[ -t 0 ] || echo stdin-not-a-tty; cat; read line <&5; printf 'got:%s' \"$line\" >&5; "
      "echo err >&2",
      CallerKind::kSocket);
  o.caller_fd = 5;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  ASSERT_TRUE(p.Send("hello\n"));
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Output(), "got:hello");
  EXPECT_EQ(p.Stdout(), "stdin-not-a-tty\n");  // and stdin at end of file at once
  EXPECT_EQ(p.Stderr(), "err\n");
}

TEST(HarnessProcess, SocketHangUpIsEndOfFileForTheProgram) {
  Process p;
  // No descriptor is chosen here, so the socket is expected at 3, the default. The byte sent
  // before the hang-up must still arrive ahead of the end of file.
  ProcessOptions o = Shell("cat <&3; echo eof", CallerKind::kSocket);
  ASSERT_TRUE(p.Start(o)) << p.Error();
  ASSERT_TRUE(p.Send("x"));
  p.HangUp();
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Stdout(), "xeof\n");
  EXPECT_FALSE(p.Send("late"));
}

TEST(HarnessProcess, SocketAsStandardInputAndOutputWithSighupOnHangUp) {
  Process p;
  // When the hang-up ends cat, the loop keeps the shell alive until the signal comes. The sleeps
  // are short because a shell runs its trap only after the current command has finished.
  ProcessOptions o = Shell("trap 'echo hup >&2; exit 0' HUP; cat; while :; do sleep 0.05; done",
                           CallerKind::kSocket);
  o.caller_fd = 0;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  ASSERT_TRUE(p.Send("echoed"));
  EXPECT_TRUE(p.WaitForOutput("echoed"));
  p.HangUp(true);
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Output(), "echoed");
  // The shell may also report its children ended by the same SIGHUP.
  EXPECT_TRUE(p.Stderr().ends_with("hup\n")) << p.Stderr();
}

TEST(HarnessProcess, TtyHandleAndExtraFds) {
  int sv[2];
  // Close-on-exec keeps the original descriptors out of the program, which gets just the copy
  // asked for at number 7.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Process p;
  ProcessOptions o =
      Shell("[ -t 4 ] && echo tty-at-4; [ -t 0 ] || echo stdin-elsewhere; echo extra >&7",
            CallerKind::kTty);
  o.caller_fd = 4;
  o.extra_fds = {{sv[1], 7}};
  ASSERT_TRUE(p.Start(o)) << p.Error();
  // The program has its own copy by now, so the test gives up this end.
  close(sv[1]);
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Stdout(), "tty-at-4\nstdin-elsewhere\n");
  char buf[16] = {};
  EXPECT_EQ(read(sv[0], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "extra\n");
  close(sv[0]);
}

TEST(HarnessProcess, ConnectBackCaller) {
  LocalListener listener;
  ASSERT_TRUE(listener.Ok());
  Process p;
  ProcessOptions o;
  // Opening a network connection through /dev/tcp is a feature of bash, which a plain /bin/sh need
  // not have.
  o.program = "/bin/bash";
  o.args = {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.Port()) +
                      "; printf connected >&3; read -r line <&3; echo \"got $line\""};
  o.caller = CallerKind::kNone;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  // From here on Send and Output use the accepted connection, while the final echo still goes to
  // ordinary standard output.
  ASSERT_TRUE(p.AcceptCaller(listener)) << p.Stderr();
  ASSERT_TRUE(p.Send("back\n"));
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Output(), "connected");
  EXPECT_EQ(p.Stdout(), "got back\n");
}

TEST(HarnessProcess, ExitStatuses) {
  Process code, signalled, slow, missing;
  ASSERT_TRUE(code.Start(Shell("exit 3", CallerKind::kNone)));
  ASSERT_TRUE(signalled.Start(Shell("kill -TERM $$", CallerKind::kNone)));
  ASSERT_TRUE(slow.Start(Shell("sleep 30", CallerKind::kNone)));
  ExitStatus s = code.WaitForExit();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 3);
  s = signalled.WaitForExit();
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, SIGTERM);
  // A wait that runs out of time reports the program as still running and does not end it, so Kill
  // is needed afterwards.
  EXPECT_TRUE(slow.WaitForExit(Millis{100}).running);
  slow.Kill();
  EXPECT_EQ(slow.WaitForExit().signal, SIGKILL);
  ProcessOptions o;
  o.program = "/nonexistent/program";
  // A program that cannot be executed makes Start itself fail, with the system's reason in
  // Error().
  EXPECT_FALSE(missing.Start(o));
  EXPECT_NE(missing.Error().find("No such file"), std::string::npos) << missing.Error();
}

TEST(HarnessProcess, WorkingDirectory) {
  TempDir dir;
  dir.Write("here.txt", "found\n");
  Process p;
  ProcessOptions o = Shell("cat here.txt", CallerKind::kNone);
  o.dir = dir.Path();
  ASSERT_TRUE(p.Start(o)) << p.Error();
  EXPECT_EQ(p.WaitForExit().code, 0);
  EXPECT_EQ(p.Stdout(), "found\n");
}

TEST(HarnessScreen, PcColoursFromAnsiAttributes) {
  struct Case {
    const char* sgr;
    int foreground, background;
  };
  // ANSI and PC numbering swap red and blue: 31 gives 4 and 34 gives 1. Bold or the bright codes
  // add 8 to the foreground, so bold blue is 9. Palette and RGB colours are mapped to PC numbers
  // as well: 255;255;85 is yellow, 14, and 0;0;170 is blue, 1.
  const Case cases[] = {
      {"", 7, 0},
      {"\x1b[31m", 4, 0},
      {"\x1b[32m", 2, 0},
      {"\x1b[33m", 6, 0},
      {"\x1b[34m", 1, 0},
      {"\x1b[35m", 5, 0},
      {"\x1b[36m", 3, 0},
      {"\x1b[1;34m", 9, 0},
      {"\x1b[94m", 9, 0},
      {"\x1b[1m", 15, 0},
      {"\x1b[1;30;47m", 8, 7},
      {"\x1b[44m", 7, 1},
      {"\x1b[101m", 7, 12},
      {"\x1b[7m", 0, 7},
      {"\x1b[38;5;11m", 14, 0},
      {"\x1b[38;2;255;255;85m\x1b[48;2;0;0;170m", 14, 1},
  };
  for (const Case& c : cases) {
    // Leaves the escape byte out of the trace. The minimum covers the empty case, where starting
    // at position 1 would be past the end and throw.
    SCOPED_TRACE(std::string(c.sgr).substr(std::min<std::size_t>(1, std::string(c.sgr).size())));
    VtermScreen s;
    s.Feed(std::string(c.sgr) + "X");
    EXPECT_EQ(s.Foreground(1, 1), c.foreground);
    EXPECT_EQ(s.Background(1, 1), c.background);
    EXPECT_EQ(s.Cell(1, 1).text, "X");
  }
}

TEST(HarnessScreen, KeysAsTheTerminalSendsThem) {
  VtermScreen s;
  std::string sent;
  s.SetAnswerHandler([&sent](std::string_view b) { sent += b; });
  struct Case {
    Key key;
    const char* bytes;
  };
  const Case cases[] = {
      {Key::kUp, "\x1b[A"},        {Key::kLeft, "\x1b[D"},    {Key::kHome, "\x1b[H"},
      {Key::kPageDown, "\x1b[6~"}, {Key::kDelete, "\x1b[3~"}, {Key::kF1, "\x1bOP"},
      {Key::kF10, "\x1b[21~"},     {Key::kEnter, "\r"},       {Key::kEscape, "\x1b"}};
  for (const Case& c : cases) {
    sent.clear();
    s.PressKey(c.key);
    EXPECT_EQ(sent, c.bytes) << static_cast<int>(c.key);
  }
  sent.clear();
  s.PressAlt(U'c');
  // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(sent,
            "\x1b"
            "c");
  // A program asking for application cursor keys gets them.
  s.Feed("\x1b[?1h");
  sent.clear();
  s.PressKey(Key::kUp);
  EXPECT_EQ(sent, "\x1bOA");
  // Query answers can be switched off; key presses still go out.
  s.SetAnswerQueries(false);
  sent.clear();
  s.Feed("\x1b[6n");
  s.PressKey(Key::kDown);
  // The position query leaves no bytes. The cursor key still has its application form, since that
  // mode was switched on above and not reset.
  EXPECT_EQ(sent, "\x1bOB");
}

TEST(HarnessScreen, CodePage437Terminal) {
  VtermScreen s(TerminalEncoding::kCp437);
  // The same cells can be read back as the original bytes or as Unicode text. Bold red is 4 plus
  // 8, so the block in row 2 is 12.
  s.Feed("\x91 \xfa\xfa\xc9\xcd\xbb\r\n\x1b[1;31m\xdb");
  EXPECT_EQ(s.RowCp437(1).substr(0, 7), "\x91 \xfa\xfa\xc9\xcd\xbb");
  EXPECT_EQ(s.Text(1, 1, 7), "æ ··╔═╗");
  EXPECT_EQ(s.Cell(1, 2).text, "█");
  EXPECT_EQ(s.Cell(1, 2).cp437, 0xdb);
  EXPECT_EQ(s.Foreground(1, 2), 12);
  EXPECT_EQ(Cp437ToUtf8("a\x91"), "aæ");
  EXPECT_EQ(Cp437FromUnicode(U'é'), 0x82);
  // The euro sign has no place in code page 437 and becomes a question mark.
  EXPECT_EQ(Cp437FromUnicode(U'€'), '?');
}

TEST(HarnessScreen, AlternateScreenAndBell) {
  VtermScreen s;
  // The main text has to survive behind the alternate screen and come back when that screen is
  // left.
  s.Feed("main screen\x1b[?1049h\x1b[Hfull screen\a\x1b[?25l");
  EXPECT_TRUE(s.AltScreen());
  EXPECT_TRUE(s.Contains("full screen"));
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.BellCount(), 1);
  s.Feed("\x1b[?1049l");
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.Contains("main screen"));
  EXPECT_FALSE(s.Contains("full screen"));
}

TEST(HarnessTelnet, TakesOutCommandsAcrossChunksAndAnswersAsAClient) {
  using namespace std::literals;
  TelnetPeer peer;
  // The chunks are cut at awkward places: this one ends inside WILL ECHO, and the next ends after
  // the first half of a doubled 0xFF. The decoder must carry both over, and the pair yields one
  // data byte.
  std::string data = peer.Decode("a\xff\xfb"sv);
  data += peer.Decode(
      "\x01"
      "b\xff"sv);
  // The sv suffix keeps the zero byte of DO 0, where a plain C string would end. Inside the
  // subnegotiation 0xFF is doubled too, so its recorded content is 01 FF.
  data += peer.Decode(
      "\xff"
      "c\xff\xfd\x18\xff\xfd\x00\xff\xfa\x18\x01\xff\xff\xff\xf0\xff\xf1\xff\xfb\x01\xff\xfd\x01"
      "d"sv);
  EXPECT_EQ(data,
            "ab\xff"
            "cd");
  using C = TelnetPeer::Command;
  EXPECT_EQ(peer.Commands(), (std::vector<C>{{TelnetPeer::kWill, 1, ""},
                                             {TelnetPeer::kDo, 24, ""},
                                             {TelnetPeer::kDo, 0, ""},
                                             {TelnetPeer::kSb, 24, "\x01\xff"},
                                             {241, 0, ""},
                                             {TelnetPeer::kWill, 1, ""},
                                             {TelnetPeer::kDo, 1, ""}}));
  // DO ECHO once, WONT terminal type, WILL binary, nothing for the repeated
  // WILL ECHO, WONT for DO ECHO (the client does not echo).
  EXPECT_EQ(peer.TakeReplies(), "\xff\xfd\x01\xff\xfc\x18\xff\xfb\x00\xff\xfc\x01"sv);
  // Taking the replies empties the store, so an answer is not sent twice.
  EXPECT_EQ(peer.TakeReplies(), "");
  EXPECT_EQ(TelnetPeer::Escape("x\xffy"), "x\xff\xffy");
}

TEST(HarnessTelnet, AttachedPeerFeedsTheScreenDataAndAnswersTheProgram) {
  Terminal t(TerminalEncoding::kCp437);
  TelnetPeer peer;
  // Attached before the start so that the program's first bytes already go through the telnet
  // decoder.
  peer.Attach(t);
  // The program sends WILL ECHO, then "hi", a doubled 0xFF and "!". It then waits for the three
  // bytes of the answer and prints them as numbers: 255 253 1 is DO ECHO. The single 0xFF that is
  // left is a non-breaking blank on a code page 437 screen.
  ProcessOptions o = Shell(
      "printf '\\377\\373\\001hi\\377\\377!' >&3; head -c 3 <&3 | od -An -tu1 | tr -s ' ' >&2",
      CallerKind::kSocket);
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(t.WaitForText("hi\u00a0!"));
  EXPECT_EQ(t.screen().RowCp437(1).substr(0, 4), "hi\xff!");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(t.process().Stderr(), " 255 253 1\n");
  EXPECT_TRUE(peer.Saw(TelnetPeer::kWill, TelnetPeer::kEcho));
}

TEST(HarnessFiles, CrLfLinesRoundTrip) {
  TempDir dir;
  dir.WriteLines("DOOR.SYS", {"COM1:", "38400", "", "1"});
  EXPECT_EQ(dir.Read("DOOR.SYS"), "COM1:\r\n38400\r\n\r\n1\r\n");
  EXPECT_EQ(dir.ReadLines("DOOR.SYS"), (std::vector<std::string>{"COM1:", "38400", "", "1"}));
  // Reading accepts either line end, even mixed in one file, and a last line without one. Blank
  // lines are kept, as the empty third line above shows.
  dir.Write("mixed.txt", "a\r\nb\nc");
  EXPECT_EQ(dir.ReadLines("mixed.txt"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace testsupport
