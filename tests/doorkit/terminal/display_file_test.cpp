// Screen files: the file chosen by the graphics mode, the missing-file text,
// Ctrl-Z and NUL bytes, the stop keys and the colours afterwards.
#include "doorkit/terminal/display_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/console.h"
#include "tests/doorkit/terminal/terminal_fixture.h"
#include "tests/support/vterm_screen.h"

namespace {

using testsupport::Esc;
using testsupport::TickingKeyboard;

// Expected after the content of each shown file when the colours beforehand were 7 on 0, which is
// what Caller sets.
const std::string kRestore = Esc("[0;37m") + Esc("[40m");  // light grey on black again

// The exact bytes a caller gets when no file is found. No colour restore follows them, so a test
// compares this text with everything sent.
std::string MissingText(std::string_view name) {
  return Esc("[1;31m") + "File: " + Esc("[1;36m") + std::string(name) + " " + Esc("[1;31m") +
         "Missing! Please tell the SysOp.\r\n";
}

// Tests call Caller first, which builds a fresh kit, then queue any keys, run ShowFile, and
// compare Sent() for the caller's side and the grid for the sysop's.
class DisplayFileTest : public testsupport::TerminalTest {
 protected:
  // A remote caller in `mode` (ANSI on from mode 3, as the session start sets it).
  void Caller(std::uint8_t mode) {
    FreshKit();
    kit.session.idleLimitMinutes = 5;
    Remote(mode >= 3);
    kit.session.graphicsMode = mode;
    kit.session.currentForeground = 7;
    kit.session.currentBackground = 0;
  }
};

TEST_F(DisplayFileTest, TheGraphicsModeChoosesTheFile) {
  struct Case {
    std::uint8_t mode;
    std::vector<std::string> files;
    std::string name;
    std::string shown;    // the content shown, or empty for the missing text
    std::string missing;  // the name the missing text gives
  };
  // Mode 5 tries .rip, .ans, then .asc; modes 0 and 1 try .asc alone; the others try .ans, then
  // .asc. The missing text gives the first name tried, so mode 5 with no files reports title.rip.
  // A dot in the directory part counts too: "art.d/title" gets no extension.
  const std::vector<Case> cases = {
      {1, {"title.asc", "title.ans"}, "title", "title.asc", ""},
      {1, {"title.ans"}, "title", "", "title.asc"},
      {0, {"title.asc"}, "title", "title.asc", ""},
      {3, {"title.asc", "title.ans", "title.rip"}, "title", "title.ans", ""},
      {3, {"title.asc"}, "title", "title.asc", ""},
      {3, {}, "title", "", "title.ans"},
      {5, {"title.asc", "title.ans", "title.rip"}, "title", "title.rip", ""},
      {5, {"title.asc", "title.ans"}, "title", "title.ans", ""},
      {5, {"title.asc"}, "title", "title.asc", ""},
      {5, {}, "title", "", "title.rip"},
      // Any other mode is an ANSI caller.
      {4, {"title.asc", "title.ans"}, "title", "title.ans", ""},
      {7, {"title.asc"}, "title", "title.asc", ""},
      // A name with a dot is taken as it stands, in every mode.
      {1, {"title.txt", "title.txt.asc"}, "title.txt", "title.txt", ""},
      {3, {"title.txt", "title.ans"}, "title.txt", "title.txt", ""},
      {5, {"title.txt", "title.rip"}, "title.txt", "title.txt", ""},
      {3, {"title.ans"}, "title.asc", "", "title.asc"},
      {3, {"art.d/title"}, "art.d/title", "art.d/title", ""},
      // Names are found whatever their letter case.
      {3, {"TITLE.ANS"}, "title", "TITLE.ANS", ""},
      {3, {"art/Title.Ans"}, "art/title", "art/Title.Ans", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.name + " " + std::to_string(c.files.size()));
    testsupport::TempDir files;
    // Names are looked up relative to the current directory. Declared after the TempDir, this
    // object is destroyed before it.
    testsupport::ScopedChdir cd(files.Path());
    mkdir("art.d", 0755);
    mkdir("art", 0755);
    // Each file holds its own name in brackets, so the bytes sent tell which one was opened.
    for (const std::string& f : c.files) files.Write(f, "[" + f + "]");
    Caller(c.mode);
    kit::ShowFile(kit, c.name);
    if (c.shown.empty())
      EXPECT_EQ(Sent(), MissingText(c.missing));
    else
      EXPECT_EQ(Sent(), "[" + c.shown + "]" + kRestore);
    EXPECT_EQ(kit.session.ansiOn, c.mode >= 3 ? 1 : 0);
  }
}

TEST_F(DisplayFileTest, CtrlZEndsTheDisplayAndNulBytesAreSkipped) {
  testsupport::ScopedChdir cd(dir.Path());
  // The length must be given, since a plain literal would end at the first NUL: 7 bytes up to and
  // including Ctrl-Z, then 7 of trailer, make 14.
  dir.Write("art.ans", std::string("A\0B\0\0C\x1a"
                                   "TRAILER",
                                   14));
  Caller(3);
  kit::ShowFile(kit, "art.ans");
  EXPECT_EQ(Sent(), "ABC" + kRestore);
  EXPECT_EQ(RowTrimmed(1), "ABC");
}

TEST_F(DisplayFileTest, APlainTextCallerIsShownTheFileThroughTheInterpreterLocally) {
  testsupport::ScopedChdir cd(dir.Path());
  dir.Write("art.asc", Esc("[1;31mR"));
  Caller(1);
  kit.session.currentForeground = 14;
  kit.session.currentBackground = 1;
  kit::ShowFile(kit, "art");
  EXPECT_EQ(CellAt(1, 1).ch, 'R');
  // Bold red: 4 for red plus 8 for bold. The file's sequences colour the local screen although the
  // caller's ANSI switch is off.
  EXPECT_EQ(CellAt(1, 1).attr, 12);
  // The colours are sent back even to a caller without ANSI.
  EXPECT_EQ(Sent(), Esc("[1;31mR") + Esc("[1;33m") + Esc("[44m"));
  EXPECT_EQ(kit.session.ansiOn, 0);
  EXPECT_EQ(kit.session.currentForeground, 14);
  EXPECT_EQ(kit.session.currentBackground, 1);
}

TEST_F(DisplayFileTest, StopKeys) {
  struct Case {
    std::string key;
    bool local;
    bool stops;
  };
  // Space and S stop the display, Enter and other keys do not, whether they come from the caller
  // or the local keyboard.
  const std::vector<Case> cases = {
      {" ", false, true}, {"s", false, true},   {"S", false, true},  {"s", true, true},
      {" ", true, true},  {"\r", false, false}, {"x", false, false}, {"\r", true, false},
  };
  testsupport::ScopedChdir cd(dir.Path());
  const std::string art(500, '*');
  dir.Write("art.ans", art);
  for (const Case& c : cases) {
    SCOPED_TRACE((c.local ? "local " : "caller ") + c.key);
    Caller(3);
    if (c.local)
      keyboard.Type(c.key);
    else
      CallerTypes(c.key);
    kit::ShowFile(kit, "art");
    // The key is waiting before the display begins, so a stop leaves nothing of the art, but the
    // colours are still restored.
    EXPECT_EQ(Sent(), (c.stops ? "" : art) + kRestore);
  }
}

TEST_F(DisplayFileTest, AStopKeyInTheMiddleStopsTheRestOfTheFile) {
  testsupport::ScopedChdir cd(dir.Path());
  const std::string art(20000, '*');
  dir.Write("art.ans", art);
  Caller(3);
  TickingKeyboard ticking(clock, 1);
  console.UseKeyboard(&ticking);
  // The key falls due 10 ms ahead on the test clock, so the display is under way when it arrives.
  ticking.TypeAt(clock.MonotonicMs() + 10, "s");
  kit::ShowFile(kit, "art");
  const std::string sent = Sent();
  // Without this check the subtraction below could wrap round to a huge unsigned length.
  ASSERT_GE(sent.size(), kRestore.size());
  const std::string shown = sent.substr(0, sent.size() - kRestore.size());
  EXPECT_EQ(sent.substr(shown.size()), kRestore);
  // Some of the art, but not all, must have gone out. The exact stopping place is left open.
  EXPECT_GT(shown.size(), 0u);
  EXPECT_LT(shown.size(), art.size());
  EXPECT_EQ(shown, std::string(shown.size(), '*'));
  console.UseKeyboard(&keyboard);
}

TEST_F(DisplayFileTest, ACallerWhoHangsUpDuringALongScreenEndsTheSessionThere) {
  testsupport::ScopedChdir cd(dir.Path());
  dir.Write("art.ans", std::string(4 << 20, '*'));
  Caller(3);
  CallerHangsUp();
  EXPECT_PROGRAM_END(kit::ShowFile(kit, "art"), 0);
  bool told = false;
  // The art fills the screen, so the message is looked for on every row of the window.
  for (int row = 1; row <= 24; ++row)
    told = told || RowTrimmed(row) == "User Hung up!  Returning to BBS!";
  EXPECT_TRUE(told);
}

TEST_F(DisplayFileTest, TheMissingTextLeavesItsColours) {
  testsupport::ScopedChdir cd(dir.Path());
  Caller(1);
  kit::ShowFile(kit, "nothing");
  EXPECT_EQ(Sent(), MissingText("nothing.asc"));
  // The text ends in bold red, 4 + 8 = 12, and unlike after a shown file the earlier colour 7 does
  // not come back.
  EXPECT_EQ(kit.session.currentForeground, 12);
  EXPECT_EQ(kit.session.ansiOn, 0);
}

// ANSI art of the kind drawing programs save: a clear, colour changes of up
// to five parameters, cursor moves and clears, block characters, line ends.
std::string Art() {
  std::string art = Esc("[0m") + Esc("[2J") + Esc("[H");
  // A fixed seed, so a failing picture can be made again by running the test again.
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    // Unsigned arithmetic wraps by definition. The result comes from the upper half because the
    // low bits of such a generator repeat quickly; it lies between 0 and n - 1.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int line = 0; line < 20; ++line) {
    int column = 1;
    // Only moves and characters advance the column. A last step from 69 adds at most 5 and reaches
    // 74, so no line wraps at column 80.
    while (column < 70) {
      switch (next(6)) {
        case 0:
          art += Esc("[0;1;" + std::to_string(30 + next(8)) + ";" + std::to_string(40 + next(8)) +
                     "m");
          break;
        case 1:
          // Five parameters, one more than the four slots the interpreter keeps, so the background
          // colour must apply without a slot.
          art += Esc("[0;5;1;" + std::to_string(30 + next(8)) + ";" + std::to_string(40 + next(8)) +
                     "m");
          break;
        case 2:
          art += Esc("[" + std::to_string(30 + next(8)) + "m");
          break;
        case 3: {
          unsigned n = 1 + next(4);
          art += Esc("[" + std::to_string(n) + "C");
          column += static_cast<int>(n);
          break;
        }
        default:
          // Index 7 is the literal's closing NUL, a byte the display skips, so column may run
          // ahead of what is drawn but never behind it.
          for (int i = 0; i < 5; ++i, ++column) art += "\xDB\xB1\xDC\xDF ab"[next(8)];
          break;
      }
    }
    if (line % 5 == 4) art += Esc("[K");
    art += Esc("[0m") + "\r\n";
  }
  // "Vote!" leaves the cursor at column 35 of row 22; three up and two left put the x at column 33
  // of row 19, over art already drawn.
  art += Esc("[22;30H") + Esc("[1;33;44m") + "Vote!" + Esc("[3A") + Esc("[2D") + "x" + Esc("[0m");
  return art;
}

// The sysop sees what the caller's terminal shows: the same screen file read
// by a terminal emulator and by the local interpreter gives the same cells.
TEST_F(DisplayFileTest, TheLocalScreenShowsWhatTheCallersTerminalShows) {
  testsupport::ScopedChdir cd(dir.Path());
  dir.Write("art.ans", Art());
  Caller(3);
  kit::ShowFile(kit, "art");
  // The emulator has the 80 by 24 size of the local window, so both wrap and scroll at the same
  // places.
  testsupport::VtermScreen caller(testsupport::TerminalEncoding::kCp437, 80, 24);
  caller.Feed(Sent());
  int drawn = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
      const grid::Cell& local = CellAt(col, row);
      const testsupport::CellInfo remote = caller.Cell(col, row);
      ASSERT_EQ(local.ch, remote.cp437) << caller.Dump();
      // The shift binds tighter than the mask, so this takes the three background bits and leaves
      // out the top bit of the attribute.
      EXPECT_EQ(local.attr >> 4 & 7, remote.background);
      // A blank shows only its background, so its foreground may differ between the two screens.
      if (local.ch != ' ') {
        EXPECT_EQ(local.attr & 15, remote.foreground);
        ++drawn;
      }
    }
  }
  // Two empty screens would agree as well, so enough visible cells must have been compared.
  EXPECT_GT(drawn, 500);
}

TEST_F(DisplayFileTest, FileExists) {
  testsupport::ScopedChdir cd(dir.Path());
  dir.Write("Title.ASC", "x");
  mkdir("screens.ans", 0755);
  EXPECT_TRUE(kit::FileExists("Title.ASC"));
  EXPECT_TRUE(kit::FileExists("title.asc"));
  EXPECT_FALSE(kit::FileExists("title.ans"));
  EXPECT_FALSE(kit::FileExists("screens.ans"));  // a directory is no screen file
  // A full path works too, and the letter case of the file name is still ignored.
  EXPECT_TRUE(kit::FileExists(dir.File("title.asc")));
}

}  // namespace
