// kivored on a terminal: the shown topic's rules on the record screen, and
// options 4 to 7 that change them while a door holds its session.
#include <gtest/gtest.h>

#include <string>

#include "tests/editor/editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace {

using edtest::Row;
using edtest::Topic;
using edtest::Vote;
using testsupport::Position;
using testsupport::TempDir;
using testsupport::Terminal;
using votedata::ResultsShown;
using votedata::TopicRules;

// 2027-07-01 16:00 UTC in minutes since 1970.
constexpr std::int64_t kJuly1st1600Utc = (57 * 365 + 14 + 181) * 1440LL + 16 * 60;

class RuleOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    topics_ = {Topic("Best colour?", "Ann", {"Red", "Blue", "Green"}, {1, 1, 0}),
               Topic("Lunch", "Bob", {"Soup", "Bread"}, {0, 1})};
    votes_ = {Vote(0, 1, "Zed"), Vote(0, 2, "Amy"), Vote(1, 2, "Amy")};
    edtest::WriteDataFiles(dir_, topics_, votes_);
    // A door's session beside the editor: the shared lock on both files.
    ASSERT_EQ(votedata::OpenDataFiles(door_, dir_.Path() + "/", false),
              votedata::SessionOpen::kOpened);
  }
  ::testing::AssertionResult Start(Terminal& t) {
    testsupport::ProcessOptions o = edtest::EditorIn(dir_);
    o.env = {{"TZ", "Europe/Berlin"}};
    if (!t.Start(o)) return ::testing::AssertionFailure() << t.Error();
    return edtest::WaitForRecordScreen(t);
  }
  // The rules of topic record `topic` as the door reads them at its next look.
  TopicRules DoorSees(int topic) { return votedata::ReadTopicRules(door_, topic); }
  void ExpectRecordsUntouched() {
    EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics_));
    EXPECT_EQ(dir_.Read("KIVOR2.DAT"), edtest::Bytes(votes_));
  }

  std::vector<votedata::TopicRecord> topics_;
  std::vector<votedata::VoteRecord> votes_;
  TempDir dir_;
  votedata::DataFiles door_;
};

TEST_F(RuleOptionsTest, EachOptionChangesOneRuleWhileADoorRuns) {
  Terminal t;
  ASSERT_TRUE(Start(t));
  t.Type("]");  // the second topic: its rules are the ones changed
  ASSERT_TRUE(edtest::WaitForRecordScreen(t, 2, 2));

  t.Type("4");
  ASSERT_TRUE(t.WaitForTextAt(1, 10, "<4> Open or closed: closed")) << t.Dump();
  EXPECT_TRUE(DoorSees(1).closed);

  // The closing time is typed in local time where it is shown, kept in UTC.
  t.Type("5");
  ASSERT_TRUE(t.WaitUntil(
      [](const testsupport::VtermScreen& s) {
        return s.Cursor() == Position{41, 11} && s.Text(41, 11, 40) == std::string(40, ' ');
      },
      "the closing time's field"));
  t.Type("2027-07-01 18:00\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 11, "<5> Closes (YYYY-MM-DD HH:MM or never): 2027-07-01 18:00 "))
      << t.Dump();
  EXPECT_EQ(DoorSees(1).closesAt, kJuly1st1600Utc);

  t.Type("6");
  ASSERT_TRUE(t.WaitUntil(
      [](const testsupport::VtermScreen& s) {
        return s.Cursor() == Position{46, 12};
      },
      "the results rule's field"));
  t.Type("VOTED\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 12, "<6> Results shown (always, voted or closed): voted"));
  EXPECT_EQ(DoorSees(1).resultsShown, ResultsShown::kVoted);

  t.Type("7");
  ASSERT_TRUE(t.WaitForTextAt(1, 13, "<7> Own choices allowed: no "));
  EXPECT_FALSE(DoorSees(1).ownChoices);

  // "4" again opens it; the closing time to come stays.
  t.Type("4");
  ASSERT_TRUE(t.WaitForTextAt(1, 10, "<4> Open or closed: open "));
  t.Type("[");
  ASSERT_TRUE(edtest::WaitForRecordScreen(t, 1, 2));
  EXPECT_EQ(Row(t, 10), "<4> Open or closed: open");
  EXPECT_EQ(Row(t, 11), "<5> Closes (YYYY-MM-DD HH:MM or never): never");
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);

  TopicRules expected;
  expected.closesAt = kJuly1st1600Utc;
  expected.resultsShown = ResultsShown::kVoted;
  expected.ownChoices = false;
  EXPECT_EQ(DoorSees(1), expected);
  EXPECT_EQ(DoorSees(0), TopicRules{});
  EXPECT_EQ(dir_.Size("KIVOR3.DAT"), 2 * 32);
  ExpectRecordsUntouched();  // counts, texts and votes as they were
}

// What the sysop types that is no rule changes nothing and says why; an
// empty line or the rule as it is writes nothing at all.
TEST_F(RuleOptionsTest, ATypedValueThatIsNoRuleIsRefused) {
  struct Case {
    const char* option;
    std::string typed;
    std::string told;  // empty: nothing is said
  };
  const std::string noTime = "That is no closing time: type YYYY-MM-DD HH:MM, or never.";
  const std::string noWord = "Type always, voted or closed.";
  const Case cases[] = {
      {"5", "2027-02-30 10:00", noTime},  // no such day
      {"5", "2027-07-01 24:00", noTime},
      {"5", "tomorrow", noTime},
      {"5", "2027-07-01 18:00 ", noTime},  // nothing may follow
      {"6", "sometimes", noWord},
      {"5", "", ""},
      {"6", "", ""},
      {"5", "Never", ""},  // as it is
      {"6", "always", ""},
  };
  Terminal t;
  ASSERT_TRUE(Start(t));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.typed);
    t.Type(c.option);
    t.Settle();
    t.Type(c.typed + "\r");
    if (!c.told.empty()) {
      ASSERT_TRUE(t.WaitForTextAt(1, 23, c.told)) << t.Dump();
      ASSERT_TRUE(t.WaitForTextAt(1, 24, "[ press any key ]"));
      t.Type(" ");
    }
    ASSERT_TRUE(edtest::WaitForRecordScreen(t, 1, 2));
    EXPECT_EQ(Row(t, 23), "");
  }
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_FALSE(dir_.Exists("KIVOR3.DAT")) << "no change, so no rules file";
  ExpectRecordsUntouched();
}

// A closing time that has passed closes the topic; "4" opens it as /OPEN
// does, the passed time gone. Under a title that takes two rows every rule
// row is one lower, and so is its input.
TEST_F(RuleOptionsTest, APassedClosingTimeClosesAndOpeningClearsIt) {
  topics_[0].title.Assign(std::string(70, 'T'));
  edtest::WriteDataFiles(dir_, topics_, votes_);
  Terminal t;
  ASSERT_TRUE(Start(t));
  EXPECT_EQ(Row(t, 11), "<4> Open or closed: open") << t.Dump();
  t.Type("5");
  ASSERT_TRUE(t.WaitUntil(
      [](const testsupport::VtermScreen& s) {
        return s.Cursor() == Position{41, 12};
      },
      "the closing time's field"));
  t.Type("2001-01-01 00:00\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 11, "<4> Open or closed: closed")) << t.Dump();
  ASSERT_TRUE(edtest::WaitForRecordScreen(t));
  EXPECT_EQ(Row(t, 12), "<5> Closes (YYYY-MM-DD HH:MM or never): 2001-01-01 00:00");
  EXPECT_TRUE(votedata::IsClosed(DoorSees(0), kJuly1st1600Utc));
  EXPECT_FALSE(DoorSees(0).closed);

  t.Type("4");
  ASSERT_TRUE(t.WaitForTextAt(1, 11, "<4> Open or closed: open "));
  ASSERT_TRUE(edtest::WaitForRecordScreen(t));
  EXPECT_EQ(Row(t, 12), "<5> Closes (YYYY-MM-DD HH:MM or never): never");
  EXPECT_EQ(DoorSees(0), TopicRules{});
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

// A rule change on a disk that fills or fails, at every write, sync or link
// the change makes: the rules are as before or as after it, never between;
// when they were not stored the editor says so and goes on.
TEST(RuleOptionsOnAFailingDisk, AChangeIsStoredWholeOrNotAndTheEditorSaysWhich) {
  for (const testsupport::FileFault& fault : testsupport::kFileFaults) {
    SCOPED_TRACE(fault.call);
    int calls = 0;
    for (int n = 0; n <= calls; ++n) {
      SCOPED_TRACE(n);
      TempDir dir;
      edtest::WriteDataFiles(dir, {Topic("Best colour?", "Ann", {"Red", "Blue"}, {0, 1})},
                             {Vote(0, 2, "Amy")});
      const std::string counts = dir.File("counts");
      Terminal t;
      if (!edtest::StartWithFault(t, dir, fault, n, counts)) continue;
      t.Type("4");
      ASSERT_TRUE(t.WaitUntil(
          [](const testsupport::VtermScreen& s) {
            return s.Contains("press any key") || s.Contains("<4> Open or closed: closed");
          },
          "the change or the message"))
          << t.Dump();
      votedata::DataFiles files;
      ASSERT_EQ(votedata::OpenDataFiles(files, dir.Path() + "/", false),
                votedata::SessionOpen::kOpened);
      const bool closed = votedata::ReadTopicRules(files, 0).closed;
      if (t.screen().Contains("press any key")) {
        // Only a sync after the new rules were put in place leaves them in force.
        if (std::string(fault.call) != "sync") {
          EXPECT_FALSE(closed);
        }
        EXPECT_TRUE(t.screen().Contains("The rules could not be stored in KIVOR3.DAT")) << t.Dump();
        t.Type(" ");
        ASSERT_TRUE(edtest::WaitForRecordScreen(t));
        EXPECT_EQ(Row(t, 10), std::string("<4> Open or closed: ") + (closed ? "closed" : "open"));
      } else {
        EXPECT_TRUE(closed);
      }
      ASSERT_TRUE(edtest::WaitForRecordScreen(t));
      t.Type("q");
      EXPECT_EQ(t.WaitForExit().code, 0);
      if (n == 0) {
        EXPECT_TRUE(closed);
        calls = testsupport::FaultCalls(counts);
        EXPECT_GT(calls, 0) << "the first rule change writes, syncs and links KIVOR3.DAT";
      }
      EXPECT_EQ(dir.Read("KIVOR1.DAT"),
                edtest::Bytes({Topic("Best colour?", "Ann", {"Red", "Blue"}, {0, 1})}));
    }
  }
}

}  // namespace
