// kivored on a terminal: the title, author and choice editors, and the export option.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/editor/editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using edtest::Topic;
using edtest::Vote;
using testsupport::Key;
using testsupport::Position;
using testsupport::TempDir;
using testsupport::Terminal;

using edtest::Row;

constexpr std::string_view kChoicePrompt = "Enter choice # to edit (enter to quit): ";

// Waits until the choice list is drawn: its prompt with the cursor after it.
::testing::AssertionResult WaitForChoicePrompt(Terminal& t) {
  return t.WaitUntil(
      [](const testsupport::VtermScreen& s) {
        auto prompt = s.Find(kChoicePrompt);
        return prompt && s.Cursor() == Position{prompt->column + 40, prompt->row};
      },
      "the choice prompt");
}

// Waits until `blanks` blanks stand from column `from` of `row` and the cursor
// waits at `column` of that row: a field made ready for its input.
::testing::AssertionResult WaitForField(Terminal& t, int from, int row, int blanks, int column) {
  return t.WaitUntil(
      [&](const testsupport::VtermScreen& s) {
        return s.Cursor() == Position{column, row} &&
               s.Text(from, row, blanks) == std::string(static_cast<std::size_t>(blanks), ' ');
      },
      "the field at column " + std::to_string(column) + " of row " + std::to_string(row));
}

class EditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    topics_ = {Topic("Best colour of them all, asked of everyone who passes by here", "Ann Author",
                     {"Red", "Blue", "Green"}, {1, 2, 0}),
               Topic("Lunch", "Bob", {"Soup", "Bread"}, {0, 1})};
    votes_ = {Vote(0, 1, "Amy"), Vote(0, 2, "Zed"), Vote(1, 2, "Amy"), Vote(0, 2, "Kim")};
    edtest::WriteDataFiles(dir_, topics_, votes_);
  }
  void ExpectFiles(const std::vector<votedata::TopicRecord>& topics) {
    EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics));
    EXPECT_EQ(dir_.Read("KIVOR2.DAT"), edtest::Bytes(votes_)) << "no vote is touched";
  }
  void Quit(Terminal& t) {
    ASSERT_TRUE(edtest::WaitForRecordScreen(t));
    t.Type("q");
    EXPECT_EQ(t.WaitForExit().code, 0);
  }

  std::vector<votedata::TopicRecord> topics_;
  std::vector<votedata::VoteRecord> votes_;
  TempDir dir_;
};

TEST_F(EditingTest, TitleAndAuthorAreTypedOverTheShownText) {
  struct Case {
    const char* key;
    int column, row, blanks;
    std::string typed;
    std::size_t capacity;
  };
  const Case cases[] = {
      {"1", 12, 6, 63, std::string(40, 'n') + std::string(40, 'o'), 70},
      {"2", 15, 7, 35, "Somebody With A Very Long Name Indeed!!", 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SetUp();
    Terminal t;
    ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));

    // The field is blanked and the input starts where it stood.
    t.Type(c.key);
    ASSERT_TRUE(WaitForField(t, c.column, c.row, c.blanks, c.column));
    // An empty line keeps the old text.
    t.Type("\r");
    ASSERT_TRUE(edtest::WaitForRecordScreen(t));
    ExpectFiles(topics_);

    // A line longer than the field keeps its first characters.
    t.Type(c.key);
    ASSERT_TRUE(WaitForField(t, c.column, c.row, c.blanks, c.column));
    t.Type(c.typed.substr(0, 5));
    ASSERT_TRUE(t.WaitForTextAt(c.column, c.row, c.typed.substr(0, 5)));
    t.Type(c.typed.substr(5) + "\r");
    std::string stored = c.typed.substr(0, c.capacity);
    ASSERT_TRUE(edtest::WaitForRecordScreen(t));
    EXPECT_TRUE(t.screen().Contains(stored.substr(0, 20)));
    Quit(t);
    std::vector<votedata::TopicRecord> expected = topics_;
    if (c.key[0] == '1')
      expected[0].title.Assign(stored);
    else
      expected[0].author.Assign(stored);
    ExpectFiles(expected);
  }
}

TEST_F(EditingTest, ChoiceEditorListsTheChoicesAndTakesItsAnswers) {
  topics_[0].title.Assign("Best colour?");
  topics_[0].author.Assign("Ann");
  edtest::WriteDataFiles(dir_, topics_, votes_);
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  t.Type("3");
  ASSERT_TRUE(WaitForChoicePrompt(t));
  // "|10Best colour? - Ann" is 21 characters: centred from column 29.
  EXPECT_EQ(Row(t, 1), std::string(28, ' ') + "Best colour? - Ann");
  EXPECT_EQ(t.screen().Foreground(29, 1), 10);
  EXPECT_EQ(Row(t, 2), "");
  EXPECT_EQ(Row(t, 3), "1: Red");
  EXPECT_EQ(Row(t, 4), "2: Blue");
  EXPECT_EQ(Row(t, 5), "3: Green");
  EXPECT_EQ(t.screen().Foreground(1, 3), 8);
  EXPECT_EQ(t.screen().Foreground(2, 3), 1);
  EXPECT_EQ(t.screen().Foreground(4, 3), 9);
  EXPECT_EQ(Row(t, 6), "");
  EXPECT_EQ(Row(t, 7), "Enter choice # to edit (enter to quit):");
  EXPECT_EQ(t.screen().Foreground(1, 7), 9);
  EXPECT_EQ(t.screen().Cursor(), (Position{41, 7}));

  // Numbers outside the choices only redraw the list.
  for (const char* answer : {"25\r", "-1\r", "4\r"}) {
    t.Type(answer);
    t.Settle();
    EXPECT_EQ(Row(t, 7), "Enter choice # to edit (enter to quit):") << answer << t.Dump();
    EXPECT_EQ(t.screen().Cursor(), (Position{41, 7})) << answer;
  }
  ExpectFiles(topics_);

  // A choice is typed over in its row; an empty line keeps it.
  t.Type("2\r");
  ASSERT_TRUE(WaitForField(t, 4, 4, 59, 4));
  t.Type("Purple\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 4, "2: Purple"));
  t.Type(" $3\r");  // read as the number 3
  ASSERT_TRUE(WaitForField(t, 4, 5, 59, 4));
  t.Type("\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 5, "3: Green"));
  t.Type("0\r");
  ASSERT_TRUE(edtest::WaitForRecordScreen(t));

  // A line of letters and an empty line end the choice editor too.
  for (const char* answer : {"abc\r", "\r"}) {
    t.Type("3");
    ASSERT_TRUE(WaitForChoicePrompt(t));
    t.Type(answer);
    ASSERT_TRUE(edtest::WaitForRecordScreen(t)) << answer;
  }
  Quit(t);
  std::vector<votedata::TopicRecord> expected = topics_;
  expected[0].choices[1].Assign("Purple");
  ExpectFiles(expected);
}

TEST_F(EditingTest, ChoiceInputStaysOnRowNPlusTwoUnderALongHeading) {
  std::vector<std::string> choices;
  for (int i = 1; i <= 12; ++i) choices.push_back("Choice number " + std::to_string(i));
  topics_[0] = Topic(std::string(70, 'q'), std::string(36, 'a'), choices);
  edtest::WriteDataFiles(dir_, topics_, votes_);
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  t.Type("3");
  ASSERT_TRUE(WaitForChoicePrompt(t));
  // 112 characters with the code: not centred, two rows; the list one row lower.
  EXPECT_EQ(Row(t, 1), std::string(70, 'q') + " - " + std::string(7, 'a'));
  EXPECT_EQ(Row(t, 2), std::string(29, 'a'));
  EXPECT_EQ(Row(t, 4), "1: Choice number 1");
  EXPECT_EQ(Row(t, 12), "9: Choice number 9");
  EXPECT_EQ(Row(t, 13), "10: Choice number 10");
  EXPECT_EQ(Row(t, 15), "12: Choice number 12");
  t.Type("12\r");
  ASSERT_TRUE(WaitForField(t, 4, 14, 59, 5));
  t.Type("Twelve\r");
  ASSERT_TRUE(t.WaitForTextAt(1, 15, "12: Twelve"));
  t.Type("0\r");
  Quit(t);
  std::vector<votedata::TopicRecord> expected = topics_;
  expected[0].choices[11].Assign("Twelve");
  ExpectFiles(expected);
}

TEST_F(EditingTest, ExportWritesKivorTxtAndWaitsForOneKey) {
  dir_.Write("kivor.txt", std::string(5000, '#'));  // an earlier export, spelt in lower case
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  t.Type("x");
  ASSERT_TRUE(t.WaitForText("[ press any key ]"));
  EXPECT_EQ(Row(t, 23), "Statistics being exported to \"KIVOR.TXT\"...Complete.");
  EXPECT_EQ(Row(t, 24), "[ press any key ]");
  EXPECT_EQ(t.screen().Foreground(1, 24), 8);
  EXPECT_EQ(t.screen().Foreground(3, 24), 9);
  EXPECT_EQ(t.screen().Foreground(17, 24), 8);
  EXPECT_EQ(t.screen().Cursor(), (Position{18, 24}));
  t.Press(Key::kF10);  // one key, though it comes as two codes
  ASSERT_TRUE(edtest::WaitForRecordScreen(t));
  t.Settle();
  EXPECT_TRUE(t.screen().Contains("Topic (1 of 2)")) << "F10's scan code is not read as an option";
  Quit(t);
  ExpectFiles(topics_);
  std::string text = dir_.Read("kivor.txt");
  EXPECT_FALSE(dir_.Exists("KIVOR.TXT"));
  EXPECT_TRUE(
      text.starts_with("Quillmar Voting Booth v1.22 Statistics\r\n\r\nTopic 1 - Best colour"))
      << text.substr(0, 200);
  EXPECT_NE(text.find("Users who voted on this choice: Zed Kim \r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("Users who voted on this choice: Amy \r\n\r\n"));
}

// A title saved on a disk that fills or fails, at every write, sync or
// rename the change makes: the topic file is as before or as after; when the
// title was not stored the editor says so and goes on.
TEST(EditingOnAFailingDisk, ATitleIsStoredWholeOrNotAndTheEditorSaysWhich) {
  const std::vector<votedata::TopicRecord> before = {
      Topic("Lunch", "Bob", {"Soup", "Bread"}, {0, 1})};
  std::vector<votedata::TopicRecord> after = before;
  after[0].title.Assign("Dinner");
  // A journalled change renames nothing.
  for (const testsupport::FileFault& fault :
       {testsupport::FileFault{"write", ENOSPC}, testsupport::FileFault{"sync", EIO}}) {
    SCOPED_TRACE(fault.call);
    int calls = 0;
    for (int n = 0; n <= calls; ++n) {
      SCOPED_TRACE(n);
      TempDir dir;
      edtest::WriteDataFiles(dir, before, {Vote(0, 2, "Amy")});
      const std::string counts = dir.File("counts");
      Terminal t;
      if (!edtest::StartWithFault(t, dir, fault, n, counts)) continue;
      t.Type("1");
      ASSERT_TRUE(WaitForField(t, 12, 6, 63, 12));
      t.Type("Dinner\r");
      ASSERT_TRUE(t.WaitUntil(
          [&](const testsupport::VtermScreen& s) {
            const auto prompt = s.Find(edtest::kPrompt);
            return !t.process().Running() || s.Contains("press any key") ||
                   (prompt && s.Cursor() == Position{prompt->column +
                                                         static_cast<int>(edtest::kPrompt.size()),
                                                     prompt->row});
          },
          "the record screen, the message or the end"))
          << t.Dump();
      const std::string stored = dir.Read("KIVOR1.DAT");
      if (!t.process().Running()) {
        EXPECT_TRUE(t.WaitForExit().exited) << t.Dump();
        EXPECT_TRUE(stored == edtest::Bytes(before) || stored == edtest::Bytes(after));
        continue;
      }
      if (t.screen().Contains("press any key")) {
        EXPECT_TRUE(t.screen().Contains("The topic could not be stored; it is as it was."))
            << t.Dump();
        EXPECT_EQ(stored, edtest::Bytes(before));
        t.Type(" ");
        ASSERT_TRUE(edtest::WaitForRecordScreen(t));
        EXPECT_EQ(Row(t, 6), "<1> Topic: Lunch");
      } else {
        // Stored; a change whose done mark could not be written reads as not
        // begun until the next holder of the update lock finishes it.
        EXPECT_EQ(stored, edtest::Bytes(after));
      }
      ASSERT_TRUE(edtest::WaitForRecordScreen(t));
      t.Type("q");
      EXPECT_EQ(t.WaitForExit().code, 0);
      if (n == 0) {
        EXPECT_EQ(Row(t, 6), "<1> Topic: Dinner");
        calls = testsupport::FaultCalls(counts);
        EXPECT_GT(calls, 0);
      }
    }
  }
}

}  // namespace
