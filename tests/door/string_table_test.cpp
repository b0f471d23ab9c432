// The fine rules of the string table, in-process: percent codes, whole
// percentages, and the settings read out of entries 18, 19, 24 and 25.
#include "door/string_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/door/door_files.h"
#include "tests/support/program_end.h"

namespace {

// The last case shows where the cut falls: "ab", 200 x's and "cd" would make 204 characters, so
// 148 x's stay and "cd" is lost. A code that is absent leaves the text as it was, and an empty
// value deletes the code.
TEST(PercentCodes, OnlyTheFirstOccurrenceIsReplacedAndTheTextCutAt150) {
  struct Case {
    std::string text;
    std::string code, value;
    std::string want;
  } cases[] = {
      {"%N. %N", "%N", "12", "12. %N"},
      {"no code", "%N", "1", "no code"},
      {"%T", "%T", "", ""},
      {"ab%Ccd", "%C", std::string(200, 'x'), "ab" + std::string(148, 'x')},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // SubstituteCode edits its argument in place, so each case works on a copy and the failure
    // message can still print the original.
    door::SubstituteCode(text, c.code, c.value);
    EXPECT_EQ(text, c.want) << c.text;
  }
  // Entry 6 fills %T first: a "%U" the title brought in is the first one %U finds.
  std::string heading = "|10%T - %U";
  door::SubstituteCode(heading, "%T", "Who is %U?");
  door::SubstituteCode(heading, "%U", "Bob");
  EXPECT_EQ(heading, "|10Who is Bob? - %U");
}

// 2/3 must give 66, not 67, and a total of 0 must give "0" instead of a division by zero. With
// 32767 votes the product by 100 is 3,276,700, far beyond 16 bits.
TEST(PercentCodes, PercentagesAreWholeNumbersWithTheFractionDropped) {
  struct Case {
    int votes, total;
    const char* want;
  } cases[] = {{3, 4, "75"},          {1, 4, "25"},      {0, 4, "0"},      {1, 3, "33"},
               {2, 3, "66"},          {400, 400, "100"}, {350, 700, "50"}, {0, 0, "0"},
               {32767, 32767, "100"}, {1, 32767, "0"}};
  for (const Case& c : cases)
    EXPECT_EQ(door::PercentText(c.votes, c.total), c.want) << c.votes << "/" << c.total;
}

class Settings : public ::testing::Test {
 protected:
  // A fresh door, its settings taken from `entries`.
  void Use(const std::map<int, std::string>& entries) {
    // The order matters: the entries must be on disk before Open, and the table open before the
    // settings are read from it.
    testsupport::Renew(door, kit);
    dir.WriteStrings(entries);
    ASSERT_TRUE(door.strings.Open(dir.File("strings.dat")));
    door.settings = door::ReadDoorSettings(door.strings);
  }
  // Members are built from top to bottom and each one uses those above it, so this order has to
  // stay.
  doortest::DoorFiles dir;
  platform::SystemClock clock;
  platform::Console console{clock};
  testsupport::ObserveProgramEnd observe{&console};
  kit::Kit kit{observe.program, console};
  door::Door door{kit};
};

TEST_F(Settings, MenuPositionAndColoursComeFromFixedCharacterPairs) {
  // The pairs sit at characters 1-2, 4-5, 7-8 and 10-11, whatever stands between them. "5,13"
  // therefore reads "5," as 0 and "3" as 3. A pair that is missing or no number gives 0, a leading
  // space is accepted, and "$A" is read as hexadecimal 10.
  struct Case {
    std::string bar, colours, input;
    int column, row, normalFg, normalBg, highFg, highBg, inputFg, inputBg;
  } cases[] = {
      {"32,13", "07/00,15/01", "00/01", 32, 13, 7, 0, 15, 1, 0, 1},
      {"5,13", "7/0,15/1", "14/", 0, 3, 0, 0, 0, 0, 14,
       0},  // one-digit pairs run into the separator
      {"", "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {"$A;$B", " 9|04| 3|12", "ab/cd", 10, 11, 9, 4, 3, 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar + " " + c.colours + " " + c.input);
    Use({{18, c.bar}, {19, c.colours}, {24, c.input}});
    EXPECT_EQ(door.settings.barColumn, c.column);
    EXPECT_EQ(door.settings.barRow, c.row);
    EXPECT_EQ(door.settings.barNormalFg, c.normalFg);
    EXPECT_EQ(door.settings.barNormalBg, c.normalBg);
    EXPECT_EQ(door.settings.barHighFg, c.highFg);
    EXPECT_EQ(door.settings.barHighBg, c.highBg);
    EXPECT_EQ(door.settings.inputFg, c.inputFg);
    EXPECT_EQ(door.settings.inputBg, c.inputBg);
  }
}

TEST_F(Settings, MandatoryVotingIsOnExactlyWhenThePlusComesFirst) {
  for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
           {"+", true}, {"+yes", true}, {"-", false}, {"", false}, {" +", false}, {"x+", false}}) {
    Use({{25, text}});
    EXPECT_EQ(door.settings.mandatoryVoting, on) << '"' << text << '"';
  }
}

TEST_F(Settings, AShortStringsDatEndsWithTheReadErrorReport) {
  Use({});
  // Ten records of 151 bytes remain, so the tenth entry still reads, and one past the cut ends the
  // program with code 100.
  dir.Write("strings.dat", dir.Read("strings.dat").substr(0, 151 * 10));
  EXPECT_EQ(door.strings.Entry(door::StringEntry::kChoiceQuestion), door::kDefaultStrings[9]);
  EXPECT_PROGRAM_END(door.strings.Entry(door::StringEntry::kResultsQuestion), 100);
}

}  // namespace
