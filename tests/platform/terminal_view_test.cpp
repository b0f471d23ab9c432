// The terminal view on a real pty, read by a terminal emulator: the grid is
// drawn with code page 437 glyphs and PC colours, the cursor where the grid
// has it, and at the end the terminal gets its modes back with the last
// screen still readable.
#include "platform/terminal_view.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "tests/platform/child.h"
#include "tests/support/vterm_screen.h"
#include "text/cp437.h"

namespace {

using testsupport::VtermScreen;

TEST(Cp437, EveryByteHasOneGlyphAndTheUpperHalfReadsBack) {
  EXPECT_STREQ(text::Cp437Glyph(0), " ");
  EXPECT_STREQ(text::Cp437Glyph('A'), "A");
  EXPECT_STREQ(text::Cp437Glyph(0x01), "\u263A");
  EXPECT_STREQ(text::Cp437Glyph(0x7F), "\u2302");
  EXPECT_STREQ(text::Cp437Glyph(0xB0), "\u2591");
  EXPECT_STREQ(text::Cp437Glyph(0xC9), "\u2554");
  EXPECT_STREQ(text::Cp437Glyph(0xE1), "\u00DF");
  EXPECT_STREQ(text::Cp437Glyph(0xFF), "\u00A0");
  for (int c = 1; c < 256; ++c) {
    if (c == ' ') continue;
    char32_t u = text::Cp437ToUnicode(static_cast<unsigned char>(c));
    EXPECT_NE(u, U' ') << c;  // only 0 and the space are blank...
    if (c >= 0x80) {
      EXPECT_EQ(text::Cp437FromUnicode(u), c) << c;
    }
    // ...and no two bytes share a glyph.
    for (int d = c + 1; d < 256; ++d) {
      EXPECT_NE(u, text::Cp437ToUnicode(static_cast<unsigned char>(d))) << c << " " << d;
    }
  }
}

// The child: draws a known grid, waits for a key, then stops the view and
// checks that the terminal has its modes back.
[[noreturn]] void ViewChild(const char* term) {
  setenv("TERM", term, 1);
  setenv("LC_ALL", "C", 1);  // the view must find a UTF-8 character type itself
  unsetenv("LINES");
  unsetenv("COLUMNS");
  platform::SystemClock clock;
  platform::Console console(clock);
  platform::InstallSignalHandlers();
  struct termios before;
  tcgetattr(0, &before);

  auto& g = console.grid;
  g.SetWindow(1, 1, 80, 24);
  g.Write("Hello \xB0\xB1\xB2\xDB \x01\x03 \xC9\xCD\xBB");
  g.GotoXY(1, 3);
  g.TextColor(14);
  g.TextBackground(1);
  g.Write("Yellow");
  g.TextColor(4 + 128);
  g.TextBackground(0);
  g.Write(" blink");
  g.TextColor(7);
  g.PutCell(1, 25, 'S', 0x70);
  g.GotoXY(5, 10);
  if (!console.view.Start()) _exit(10);
  if (!console.view.Start()) _exit(10);  // a second start keeps the view
  console.UseTerminalKeyboard(0);
  platform::Keyboard& keyboard = console.Keys();
  struct termios during;
  tcgetattr(0, &during);
  if (during.c_lflag & (ECHO | ICANON | ISIG)) _exit(11);
  // The key wait brings the terminal up to date before it blocks.
  if (keyboard.ReadKey() != 'x') _exit(12);
  g.GotoXY(1, 12);
  g.Write("Returning to BBS!");
  console.view.Refresh();
  console.view.Stop();
  console.view.Stop();  // twice is harmless
  struct termios after;
  tcgetattr(0, &after);
  if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag ||
      after.c_oflag != before.c_oflag)
    _exit(13);
  _exit(0);
}

// A child program on a pty whose output a terminal emulator reads.
class ViewOnPty : public testing::Test {
 protected:
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Feeds the pty's output to the screen until `done` holds (or a generous
  // time passed, or the child closed the pty).
  bool PumpUntil(const std::function<bool()>& done, int ms = 15000) {
    long long until = platformtest::NowMs() + ms;
    while (!done()) {
      if (platformtest::NowMs() >= until) return false;
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return done();
      bytes_ += static_cast<std::size_t>(n);
      screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return true;
  }
  // Reads the pty until it has been quiet for a moment.
  void PumpQuiet() {
    std::size_t seen = bytes_ + 1;
    while (seen != bytes_) {
      seen = bytes_;
      long long quietUntil = platformtest::NowMs() + 300;
      PumpUntil([&] { return bytes_ != seen || platformtest::NowMs() >= quietUntil; });
    }
  }
  // Waits for the child's next phase mark on `fd`.
  static bool WaitMark(int fd, char mark) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    char c = 0;
    return poll(&p, 1, 15000) == 1 && read(fd, &c, 1) == 1 && c == mark;
  }
  // 30 rows by default: taller than the grid, so the printed last screen fits whole.
  void Start(const std::function<void()>& child, int rows = 30, int columns = 80) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    screen_.Resize(columns, rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      child();
      _exit(0);
    }
    screen_.SetAnswerHandler([this](std::string_view answer) {
      ssize_t n = write(master_, answer.data(), answer.size());
      (void)n;
    });
  }
  // The terminal's window made another size, as its user does.
  void Resize(int rows, int columns) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    screen_.Resize(columns, rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  int ChildExitCode() {
    PumpUntil([] { return false; });  // to the end of the child's output
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  int master_ = -1;
  pid_t pid_ = -1;
  std::size_t bytes_ = 0;
  VtermScreen screen_{testsupport::TerminalEncoding::kUtf8, 80, 30};
};

class TerminalView : public ViewOnPty, public testing::WithParamInterface<const char*> {};
using TerminalViewFit = ViewOnPty;

TEST_P(TerminalView, DrawsTheGridAndLeavesTheLastScreenReadable) {
  const char* term = GetParam();
  Start([term] { ViewChild(term); });
  const std::string first = "Hello \u2591\u2592\u2593\u2588 \u263A\u2665 \u2554\u2550\u2557";
  // The drawing may reach the pty in several pieces: wait for its last row too.
  ASSERT_TRUE(PumpUntil([&] {
    return screen_.Contains("blink") && screen_.Cell(1, 25).text == "S";
  })) << screen_.Dump();
  EXPECT_EQ(screen_.Text(1, 1, 17), first) << screen_.Dump();
  auto yellow = screen_.Cell(1, 3);
  EXPECT_EQ(yellow.foreground, 14) << screen_.DumpColours();
  EXPECT_EQ(yellow.background, 1);
  EXPECT_FALSE(yellow.blink);
  auto blink = screen_.Cell(8, 3);
  EXPECT_EQ(blink.foreground, 4) << screen_.DumpColours();
  EXPECT_TRUE(blink.blink);
  EXPECT_EQ(screen_.Cell(1, 1).foreground, 7);
  EXPECT_EQ(screen_.Cell(1, 1).background, 0);
  auto status = screen_.Cell(1, 25);
  EXPECT_EQ(status.text, "S");
  EXPECT_EQ(status.foreground, 0);
  EXPECT_EQ(status.background, 7);
  ASSERT_TRUE(PumpUntil([&] {
    return screen_.Cursor() == testsupport::Position{5, 10};
  })) << screen_.Dump();

  ASSERT_EQ(write(master_, "x", 1), 1);
  EXPECT_EQ(ChildExitCode(), 0) << screen_.Dump();
  // Out of full-screen mode, with the last screen's text on the terminal.
  EXPECT_FALSE(screen_.AltScreen());
  EXPECT_TRUE(screen_.Contains(first)) << screen_.Dump();
  EXPECT_TRUE(screen_.Contains("Yellow blink")) << screen_.Dump();
  EXPECT_TRUE(screen_.Contains("Returning to BBS!")) << screen_.Dump();
}

// The child of the redraw test: each phase ends with a mark on `marks` and a
// wait for the next key.
[[noreturn]] void RedrawChild(const char* term, int marks) {
  setenv("TERM", term, 1);
  platform::SystemClock clock;
  platform::Console console(clock);
  platform::InstallSignalHandlers();
  auto& g = console.grid;
  g.Write("Ready");
  if (!console.view.Start()) _exit(10);
  platform::TerminalKeyboard keyboard(0, &console.view);
  auto mark = [marks](char c) {
    if (write(marks, &c, 1) != 1) _exit(11);
  };
  mark('1');
  if (keyboard.ReadKey() != 'a') _exit(12);
  for (int i = 0; i < 50; ++i) console.view.Refresh();
  mark('2');
  if (keyboard.ReadKey() != 'b') _exit(12);
  g.PutCell(40, 12, 'Q', 0x0E);
  console.view.Refresh();
  console.view.Refresh();
  mark('3');
  if (keyboard.ReadKey() != 'c') _exit(12);
  console.view.Stop();
  _exit(0);
}

TEST_P(TerminalView, RedrawsOnlyWhatChanged) {
  int marks[2];
  ASSERT_EQ(pipe(marks), 0);
  const char* term = GetParam();
  Start([term, &marks] { RedrawChild(term, marks[1]); });
  close(marks[1]);
  ASSERT_TRUE(WaitMark(marks[0], '1'));
  PumpQuiet();
  ASSERT_TRUE(screen_.Contains("Ready")) << screen_.Dump();

  // Waits and refreshes with an unchanged grid send nothing.
  std::size_t before = bytes_;
  ASSERT_EQ(write(master_, "a", 1), 1);
  ASSERT_TRUE(WaitMark(marks[0], '2'));
  PumpQuiet();
  EXPECT_EQ(bytes_, before);

  // One changed cell sends that cell, not the screen.
  before = bytes_;
  ASSERT_EQ(write(master_, "b", 1), 1);
  ASSERT_TRUE(WaitMark(marks[0], '3'));
  PumpQuiet();
  EXPECT_GT(bytes_, before);
  EXPECT_LT(bytes_ - before, 64u);
  EXPECT_EQ(screen_.Cell(40, 12).text, "Q");
  EXPECT_EQ(screen_.Cell(40, 12).foreground, 14);

  ASSERT_EQ(write(master_, "c", 1), 1);
  EXPECT_EQ(ChildExitCode(), 0);
  close(marks[0]);
}

// The child of the small-terminal test: a door's screen, its window on rows 1
// to 24 and the status line on row 25. It waits for a key, then writes on the
// window's last row and waits for another key before the view ends.
[[noreturn]] void FitChild(int marks) {
  setenv("TERM", "xterm-256color", 1);
  platform::SystemClock clock;
  platform::Console console(clock);
  platform::InstallSignalHandlers();
  auto& g = console.grid;
  g.SetWindow(1, 1, 80, 24);
  g.Write("Top row");
  g.GotoXY(1, 2);
  for (int i = 0; i < 8; ++i) g.Write("0123456789");
  g.GotoXY(1, 24);
  g.Write("Bottom row");
  // The status line: yellow on magenta across the bottom row.
  const std::string status = " Status line" + std::string(68, ' ');
  for (int c = 1; c <= 80; ++c)
    g.PutCell(c, 25, static_cast<unsigned char>(status[static_cast<std::size_t>(c - 1)]), 0x5E);
  g.GotoXY(5, 10);
  if (!console.view.Start()) _exit(10);
  platform::TerminalKeyboard keyboard(0, &console.view);
  auto mark = [marks](char c) {
    if (write(marks, &c, 1) != 1) _exit(11);
  };
  mark('1');
  if (keyboard.ReadKey() != 'a') _exit(12);
  g.GotoXY(1, 24);
  g.Write("Returning to BBS!");
  console.view.Refresh();
  mark('2');
  if (keyboard.ReadKey() != 'b') _exit(12);
  console.view.Stop();
  _exit(0);
}

// A terminal of 24 rows and 60 columns, the common size of a terminal window
// less than a DOS screen, and one that is made larger and smaller meanwhile.
TEST_F(TerminalViewFit, AShortNarrowTerminalShowsTheStatusLineLastAndNothingWraps) {
  int marks[2];
  ASSERT_EQ(pipe(marks), 0);
  Start([&marks] { FitChild(marks[1]); }, 24, 60);
  close(marks[1]);
  ASSERT_TRUE(WaitMark(marks[0], '1'));
  const std::string digits =
      "0123456789012345678901234567890123456789012345678901234567890123456789";
  // The window's first 23 rows and the status line, 60 columns of each.
  ASSERT_TRUE(PumpUntil([&] { return screen_.Text(1, 24, 12) == " Status line"; }))
      << screen_.Dump();
  ASSERT_TRUE(PumpUntil([&] {
    return screen_.Cursor() == testsupport::Position{5, 10};
  })) << screen_.Dump();
  EXPECT_EQ(screen_.Text(1, 1, 7), "Top row") << screen_.Dump();
  EXPECT_EQ(screen_.RowText(2), digits.substr(0, 60)) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(3), std::string(60, ' ')) << screen_.Dump();  // not wrapped
  EXPECT_FALSE(screen_.Contains("Bottom row")) << screen_.Dump();
  EXPECT_EQ(screen_.Foreground(2, 24), 14);
  EXPECT_EQ(screen_.Background(2, 24), 5);

  // Made 80 x 30: every row in its place; back to 24 x 60: as before.
  Resize(30, 80);
  ASSERT_TRUE(PumpUntil([&] { return screen_.Text(1, 25, 12) == " Status line"; }))
      << screen_.Dump();
  ASSERT_TRUE(PumpUntil([&] { return screen_.Contains("Bottom row"); })) << screen_.Dump();
  EXPECT_EQ(screen_.Text(1, 24, 10), "Bottom row") << screen_.Dump();
  EXPECT_EQ(screen_.RowText(2).substr(0, 80), digits + "0123456789") << screen_.Dump();
  Resize(24, 60);
  ASSERT_TRUE(PumpUntil([&] { return screen_.Text(1, 24, 12) == " Status line"; }))
      << screen_.Dump();

  // The cursor on the window's last row: the window's part moves up one row.
  ASSERT_EQ(write(master_, "a", 1), 1);
  ASSERT_TRUE(WaitMark(marks[0], '2'));
  ASSERT_TRUE(PumpUntil([&] { return screen_.Text(1, 23, 17) == "Returning to BBS!"; }))
      << screen_.Dump();
  EXPECT_EQ(screen_.RowText(1), digits.substr(0, 60)) << screen_.Dump();
  EXPECT_EQ(screen_.Text(1, 24, 12), " Status line") << screen_.Dump();
  EXPECT_EQ(screen_.Cursor(), (testsupport::Position{18, 23}));

  // At the end the last screen is printed again within the terminal's rows:
  // the message and the status line stay on the screen, nothing scrolled away
  // above them, nothing wrapped.
  ASSERT_EQ(write(master_, "b", 1), 1);
  EXPECT_EQ(ChildExitCode(), 0) << screen_.Dump();
  EXPECT_FALSE(screen_.AltScreen());
  EXPECT_EQ(screen_.Find("Returning to BBS!"), (testsupport::Position{1, 22})) << screen_.Dump();
  EXPECT_EQ(screen_.Find(" Status line"), (testsupport::Position{1, 23})) << screen_.Dump();
  EXPECT_EQ(screen_.Cursor(), (testsupport::Position{1, 24})) << screen_.Dump();
  close(marks[0]);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalView,
                         testing::Values("xterm", "xterm-256color", "linux"), [](const auto& test) {
                           std::string name = test.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
