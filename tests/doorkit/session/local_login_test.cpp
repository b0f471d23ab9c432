// The local log-in: the sysop runs the door at the local keyboard.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/keyboard.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

// Each test runs a real session start: the config and command line come first, the typed keys are
// queued next, and StartKit then reads them at the name prompt. The results are read from the
// console grid and the session fields.
class LocalLoginTest : public testsupport::KitTest {
 protected:
  // Foreground colour of a cell, 0 to 15, without the background in the upper bits: attribute 0x1E
  // gives 14. Columns and rows count from 1.
  int Fg(int column, int row) { return console.grid.At(column, row).attr & 0x0F; }
};

TEST_F(LocalLoginTest, ShowsThePromptWithTheOfferedName) {
  StartLocalSession("Mary Smith");
  EXPECT_EQ(RowTrimmed(1), "");
  EXPECT_EQ(RowTrimmed(2), "Running door locally....");
  EXPECT_EQ(RowTrimmed(3), "Enter your name [hit enter for Joe Sysop]");
  EXPECT_EQ(RowTrimmed(4), "> Mary Smith");
  // The pipe codes' colours: 09 then 11; 11, 03, 05, 03; 15, 07.
  EXPECT_EQ(Fg(1, 2), 9);
  // "Running door locally" takes 20 columns, so the dots and their second colour start at 21.
  EXPECT_EQ(Fg(21, 2), 11);
  EXPECT_EQ(Fg(1, 3), 11);
  // The opening bracket is column 17, the 23 characters of "hit enter for Joe Sysop" fill 18 to
  // 40, and the closing bracket is 41.
  EXPECT_EQ(Fg(17, 3), 3);
  EXPECT_EQ(Fg(18, 3), 5);
  EXPECT_EQ(Fg(41, 3), 3);
  EXPECT_EQ(Fg(1, 4), 15);
  EXPECT_EQ(Fg(3, 4), 7);
}

TEST_F(LocalLoginTest, WithoutALastNameThePromptShowsTheFirstNameOnly) {
  WriteConfig("LOCAL", "0", "Joe");
  CommandLine();
  keyboard.Type("\r");
  StartKit();
  EXPECT_EQ(RowTrimmed(3), "Enter your name [hit enter for Joe]");
}

TEST_F(LocalLoginTest, NameRules) {
  struct Case {
    std::string offered, typed;
    std::string name, first, last;  // after the session start
    std::string localFirst, localLast;
  };
  // An empty line takes the offered name. The name splits at its first blank, so "Mary Ann Smith"
  // has the last name "Ann Smith". The user fields change the letter case; the local ones keep it.
  // An offered "Joe" becomes "Joe " with a blank, a typed "mary" does not.
  const std::vector<Case> cases = {
      {"Joe Sysop", "", "Joe Sysop", "JOE", "sysop", "Joe", "Sysop"},
      {"Joe", "", "Joe ", "JOE", "", "Joe", ""},
      {"Joe Sysop", "Mary Smith", "Mary Smith", "MARY", "smith", "Mary", "Smith"},
      {"Joe Sysop", "Mary Ann Smith", "Mary Ann Smith", "MARY", "ann smith", "Mary", "Ann Smith"},
      {"Joe Sysop", "mary", "mary", "MARY", "", "mary", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered + " / " + c.typed);
    FreshKit();
    console.grid.Reset();
    WriteConfig("LOCAL", "0", c.offered);
    CommandLine();
    keyboard.Type(c.typed + "\r");
    StartKit();
    EXPECT_EQ(kit.session.userName.Str(), c.name);
    EXPECT_EQ(kit.session.userFirstName.Str(), c.first);
    EXPECT_EQ(kit.session.userLastName.Str(), c.last);
    EXPECT_EQ(kit.session.localFirstName.Str(), c.localFirst);
    EXPECT_EQ(kit.session.localLastName.Str(), c.localLast);
  }
}

TEST_F(LocalLoginTest, SessionIsLocalWithTheLocalDefaults) {
  auto* caller = UseRecordingCaller();
  StartLocalSession();
  const auto& s = kit.session;
  EXPECT_EQ(s.localMode, 1);
  EXPECT_EQ(s.commPort, -1);
  EXPECT_EQ(s.graphicsMode, 3);
  EXPECT_EQ(s.ansiOn, 1);
  EXPECT_EQ(s.timeLimit, 120);
  EXPECT_EQ(s.securityLevel, 255);
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_TRUE(caller->calls.empty());
}

TEST_F(LocalLoginTest, ANumberAsFirstParameterIsTheNode) {
  struct Case {
    std::vector<std::string> params;
    std::uint8_t node;
  };
  // Only the first parameter counts, so "/L" hides the 3 behind it. The node is kept in one byte:
  // 259 - 256 = 3. A 0 becomes node 1.
  for (const Case& c : std::vector<Case>{{{"3"}, 3}, {{"/L", "3"}, 1}, {{"0"}, 1}, {{"259"}, 3}}) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    FreshKit();
    WriteConfig("LOCAL");
    CommandLine(c.params);
    keyboard.Type("\r");
    StartKit();
    EXPECT_EQ(kit.session.nodeNumber, c.node);
  }
}

// A sysop who takes two minutes to type the name.
class SlowTypist final : public platform::Keyboard {
 public:
  SlowTypist(testsupport::TestClock& clock, std::string keys) : clock_(clock) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  bool KeyPressed() override { return !keys_.empty(); }
  std::uint8_t ReadKey() override {
    // front() needs a key in the queue, so running out ends the program here.
    if (keys_.empty()) platform::Halt(255);
    if (first_) clock_.Advance(2 * 60 * 1000);
    first_ = false;
    std::uint8_t k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  testsupport::TestClock& clock_;
  std::deque<std::uint8_t> keys_;
  bool first_ = true;
};

TEST_F(LocalLoginTest, TimeAtTheNamePromptCounts) {
  SlowTypist typist(clock, "Mary\r");
  // The prompt reads its keys inside StartKit, so the typist must be in place before it.
  console.UseKeyboard(&typist);
  WriteConfig("LOCAL");
  CommandLine();
  StartKit();
  EXPECT_EQ(kit.session.startHour, 12);
  EXPECT_EQ(kit.session.startMinute, 0);
  // The session starts at 12:00, before the prompt, so the two minutes of typing come off the
  // limit: 120 - 2 = 118.
  EXPECT_EQ(kit::MinutesLeft(kit), 118);
  // The status line's first drawing shows it too.
  EXPECT_NE(Row(25).find("118mins"), std::string::npos) << Row(25);
  // The typist is a local object, so the console is given the fixture's keyboard back before it
  // goes.
  console.UseKeyboard(&keyboard);
}

}  // namespace
