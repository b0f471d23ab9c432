// What a caller sees on a terminal of today, one that leaves the cursor where
// it was when the screen is erased (xterm, tmux, VTE, the Linux console; here
// libvterm, 80 x 24), set against what a DOS ANSI terminal, which also homes
// the cursor on an erase, shows for the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::VtermScreen;

// The demo board's title screen: a full-screen ANSI picture.
std::string DemoTitleScreen() {
  std::ifstream in(KIVOR_SOURCE_DIR "/demo/kivor.ans", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller's bytes as a DOS ANSI terminal shows them: every erase of the
// whole screen also puts the cursor at the top left.
std::string HomedOnErase(std::string_view bytes) {
  constexpr std::string_view kErase = "\x1b[2J";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = bytes.find(kErase); at != std::string_view::npos;
       at = bytes.find(kErase, from)) {
    out.append(bytes.substr(from, at + kErase.size() - from)).append("\x1b[H");
    from = at + kErase.size();
  }
  out.append(bytes.substr(from));
  return out;
}

// Every row and the cursor of the caller's screen are those of the DOS
// terminal: no text lands outside the rows the door drew it for.
::testing::AssertionResult SameAsDosTerminal(RemoteCaller& c) {
  c.t.Settle();
  VtermScreen dos(testsupport::TerminalEncoding::kCp437, 80, 24);
  dos.Feed(HomedOnErase(c.Output()));
  const VtermScreen& seen = c.t.screen();
  for (int row = 1; row <= 24; ++row)
    if (seen.RowText(row) != dos.RowText(row) || !(seen.Cursor() == dos.Cursor()))
      return ::testing::AssertionFailure() << "row " << row << " differs; the caller sees\n"
                                           << seen.Dump() << "where a DOS terminal shows\n"
                                           << dos.Dump();
  return ::testing::AssertionSuccess();
}

// The menu screen as it stands after the start and after every item: the
// title line where the clear left the cursor, the title screen below it.
void ExpectMenu(RemoteCaller& c) {
  ASSERT_TRUE(c.MenuBack());
  EXPECT_TRUE(SameAsDosTerminal(c));
  const VtermScreen& s = c.t.screen();
  EXPECT_EQ(s.Find("press q to quit"), (testsupport::Position{34, 1})) << s.Dump();
  EXPECT_EQ(s.Find("q leaves"), (testsupport::Position{60, 11})) << s.Dump();
  EXPECT_EQ(s.Find("vote for everything"), (testsupport::Position{33, 17})) << s.Dump();
}

// An empty input field after its prompt: 70 cells in the input colours (black
// on blue) from column 2 of `row`, the cursor at its start.
void ExpectEmptyField(RemoteCaller& c, int row) {
  c.t.Settle();
  const VtermScreen& s = c.t.screen();
  EXPECT_EQ(s.Text(1, row, 1), ":") << s.Dump();
  for (int column = 2; column <= 71; ++column)
    ASSERT_EQ(s.Background(column, row), 1) << "column " << column << "\n" << s.DumpColours();
  EXPECT_EQ(s.Background(72, row), 0);
  EXPECT_EQ(s.Cursor(), (testsupport::Position{2, row}));
}

TEST(CallerScreen, EveryItemAndItsRedrawStayOnTheirRows) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.Write("kivor.ans", DemoTitleScreen());
  dir.AddTopic({"Colour?", "Bob", {"Red", "Green", "Blue"}, {2, 1}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  ExpectMenu(c);

  c.Choose(1);  // add a topic
  ASSERT_TRUE(c.Next("Enter topic to vote on;"));
  EXPECT_TRUE(SameAsDosTerminal(c));
  ExpectEmptyField(c, 15);
  c.t.Type("Pets?\rCat\rDog\r\r");
  ExpectMenu(c);

  for (int item : {2, 3}) {  // list any topic, see results
    c.Choose(item);
    ASSERT_TRUE(c.Next(" which topic? "));
    c.t.Type("1\r");
    ASSERT_TRUE(c.Next("ress "));
    EXPECT_TRUE(SameAsDosTerminal(c)) << "item " << item;
    c.t.Type(" ");
    ExpectMenu(c);
  }

  c.Choose(4);  // vote on one topic, with an own choice
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("Select which choice?"));
  c.t.Type("4\r");
  ASSERT_TRUE(c.Next("Enter your choice;"));
  EXPECT_TRUE(SameAsDosTerminal(c));
  ExpectEmptyField(c, 24);  // on the bottom row, after the listing scrolled the screen
  c.t.Type("Mine\r");
  ExpectMenu(c);

  c.Choose(5);  // vote for everything: the new topic is open
  ASSERT_TRUE(c.Next("Pets? - Ann Caller"));
  c.t.Type("2\r");
  ASSERT_TRUE(c.Next("You have voted on everything!"));
  EXPECT_TRUE(SameAsDosTerminal(c));
  c.t.Type(" ");
  ExpectMenu(c);
  ASSERT_TRUE(c.Quit());
}

}  // namespace
