// A local session as the sysop runs it: "kivor /L" on a terminal, the local
// log-in, the 80 x 25 screen with the menu at 32,13 and the bar moved by the
// local keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door/menu.h"
#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::Key;
using testsupport::Terminal;
using testsupport::VtermScreen;

// The bar is on `item`: it is drawn in the selected colours (15 on 1) and the
// other items in the normal ones (7 on 0).
::testing::AssertionResult BarOn(Terminal& t, int item) {
  return t.WaitUntil(
      [item](const VtermScreen& s) {
        for (int i = 1; i <= 5; ++i) {
          bool selected = s.Foreground(33, 12 + i) == 15 && s.Background(33, 12 + i) == 1;
          bool normal = s.Foreground(33, 12 + i) == 7 && s.Background(33, 12 + i) == 0;
          if (i == item ? !selected : !normal) return false;
        }
        return true;
      },
      "the bar on item " + std::to_string(item));
}

class LocalSession : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args) {
    dir.WriteStrings();
    dir.WriteConfig("LOCAL");
    ASSERT_TRUE(t.Start(dir.Options(std::move(args)))) << t.Error();
    ASSERT_TRUE(t.WaitForText("hit enter for Sysop Person"));
    t.Type("\r");
    ASSERT_TRUE(doortest::WaitForMenu(t));
  }
  DoorFiles dir;
  Terminal t;
};

TEST_F(LocalSession, MenuStandsAt32And13AndTheBarWrapsBothWays) {
  Start({"/L"});
  const VtermScreen& s = t.screen();
  EXPECT_EQ(s.Rows(), 25);
  EXPECT_EQ(s.Columns(), 80);
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(
        t.WaitForTextAt(32, 12 + i, std::string(door::kMenuItems[static_cast<std::size_t>(i - 1)])))
        << i;
  // The centred top line, and the kit's status line on row 25.
  EXPECT_NE(s.RowText(1).find("press q to quit"), std::string::npos) << t.Dump();
  EXPECT_NE(s.RowText(25).find("Sysop Person"), std::string::npos) << t.Dump();
  ASSERT_TRUE(BarOn(t, 1));

  t.Press(Key::kUp);  // from item 1 up to item 5
  ASSERT_TRUE(BarOn(t, 5));
  t.Press(Key::kDown);  // from item 5 down to item 1
  ASSERT_TRUE(BarOn(t, 1));
  t.Press(Key::kDown);
  ASSERT_TRUE(BarOn(t, 2));
  t.Type("P");  // a capital P moves down like the local down key
  ASSERT_TRUE(BarOn(t, 3));
  t.Type("H");
  ASSERT_TRUE(BarOn(t, 2));
  t.Type("x");  // any other key does nothing
  t.Settle();
  ASSERT_TRUE(BarOn(t, 2));

  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST_F(LocalSession, HelpSwitchCountsOnlyAsTheFirstParameter) {
  Start({"/l", "/?"});
  t.Type("Q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST_F(LocalSession, AnItemEndsWithTheBarBackOnIt) {
  Start({"/L"});
  t.Type("PP\r");  // see results: no topics
  ASSERT_TRUE(t.WaitForText("No topics exist!"));
  ASSERT_TRUE(t.WaitForText("press any key"));
  t.Type(" ");
  ASSERT_TRUE(t.WaitForTextGone("No topics exist!"));
  ASSERT_TRUE(BarOn(t, 3));
  // Redrawn: the selected item is 21 cells wide, the others 20.
  const VtermScreen& s = t.screen();
  EXPECT_EQ(s.Background(52, 15), 1);
  EXPECT_EQ(s.Background(52, 14), 0);
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

// A door that dies of a signal on the sysop's terminal gives the terminal back
// as it found it: line editing, echo, signals and line-end mapping.
TEST_F(LocalSession, ADeathBySignalLeavesTheTerminalAsItWas) {
  Start({"/L"});
  const int slave = open(ptsname(t.process().CallerFd()), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  ASSERT_EQ(during.c_lflag & ICANON, 0u) << "the view has the terminal in raw mode";
  t.process().Signal(SIGQUIT);
  const testsupport::ExitStatus s = t.process().WaitForExit();
  EXPECT_EQ(s.signal, SIGQUIT) << s.Describe();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  const tcflag_t local = ICANON | ECHO | ISIG;
  EXPECT_EQ(after.c_lflag & local, local);
  EXPECT_NE(after.c_iflag & ICRNL, 0u);
  EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
  close(slave);
}

}  // namespace
