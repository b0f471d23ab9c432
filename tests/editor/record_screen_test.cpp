// kivored on a terminal: start-up, the record screen, paging and the option key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/editor/editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/data_files.h"

namespace {

using edtest::kPrompt;
using edtest::Topic;
using edtest::Vote;
using testsupport::Key;
using testsupport::TempDir;
using testsupport::Terminal;

using edtest::Row;

// Runs the editor as a real program on an emulated terminal and checks what it draws, how it exits
// and which bytes it leaves in its two data files. A test puts the files in a temporary directory,
// starts the editor there, types keys and waits for the screen or the exit. That wait matters
// because the editor is a separate process that draws and writes in its own time. The start-up
// tests prepare their own directory. The record screen tests share a fixture whose records are
// both the editor's input and, in most file checks, the expected result.
const std::string kTildes(45, '~');

TEST(EditorStartUp, AnEmptyDirectoryGetsBothFilesAndTheNoTopicsMessage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(t.Start(edtest::EditorIn(dir))) << t.Error();
  auto status = t.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 1) << status.Describe() << t.Dump();
  // Both files stay behind with no bytes in them, although the editor gave up with exit code 1.
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 0);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 0);
  auto title = t.screen().Find("æQuillmar Voting Booth Editor v1.22æ - ");
  auto message = t.screen().Find("There are no topics to edit!");
  ASSERT_TRUE(title && message) << t.Dump();
  EXPECT_EQ(message->row, title->row + 1);
  EXPECT_EQ(message->column, 1);
}

TEST(EditorStartUp, ATopicFileOfLessThanOneRecordCountsAsNoTopics) {
  TempDir dir;
  // The size has to stay below that of one TopicRecord. Only whole records count, so this file
  // holds 0 topics. The size is checked again at the end to show that the fragment was neither
  // padded nor cut off.
  dir.Write("KIVOR1.DAT", std::string(1571, 'x'));
  Terminal t;
  ASSERT_TRUE(t.Start(edtest::EditorIn(dir))) << t.Error();
  EXPECT_EQ(t.WaitForExit().code, 1);
  EXPECT_TRUE(t.screen().Contains("There are no topics to edit!")) << t.Dump();
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 1571);
}

// The editor starts while a door holds its session; only a deletion and the
// export need the board empty, and the editor says so.
TEST(EditorStartUp, StartsWhileADoorHoldsASession) {
  TempDir dir;
  edtest::Fixture f = edtest::MixedFixture(3, 10);
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  votedata::DataFiles door;  // a door's session: the shared lock on both files
  ASSERT_EQ(votedata::OpenDataFiles(door, dir.Path() + "/", false), votedata::SessionOpen::kOpened);

  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
  for (const char* option : {"d", "x"}) {
    SCOPED_TRACE(option);
    t.Type(option);
    ASSERT_TRUE(t.WaitForText("while no caller is in the door")) << t.Dump();
    ASSERT_TRUE(t.WaitForText("press any key"));
    t.Type(" ");
    ASSERT_TRUE(edtest::WaitForRecordScreen(t, 1, 3));
  }
  EXPECT_EQ(dir.Read("KIVOR1.DAT"), edtest::Bytes(f.topics));
  EXPECT_EQ(dir.Read("KIVOR2.DAT"), edtest::Bytes(f.votes));
  EXPECT_FALSE(dir.Exists("KIVOR.TXT"));

  // Once the door is gone, the same editor deletes.
  door.topics.Close();
  door.votes.Close();
  t.Type("d");
  ASSERT_TRUE(edtest::WaitForRecordScreen(t, 1, 2));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(edtest::Bytes(edtest::AfterDeletion(f, 0).topics), dir.Read("KIVOR1.DAT"));
}

TEST(EditorStartUp, ADataFileThatCannotBeOpenedIsNeverCreatedAnew) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("KIVOR1.DAT").c_str(), 0755), 0);  // exists, cannot be opened read/write
  Terminal t;
  ASSERT_TRUE(t.Start(edtest::EditorIn(dir))) << t.Error();
  auto status = t.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 5) << status.Describe() << t.Dump();
  EXPECT_TRUE(t.screen().Contains("Cannot open KIVOR1.DAT: Is a directory.")) << t.Dump();
  EXPECT_TRUE(t.screen().Contains("Runtime error 5 at ")) << t.Dump();
  // The editor stops at the topic file, before it has created a vote file.
  EXPECT_FALSE(dir.Exists("KIVOR2.DAT"));
}

TEST(EditorStartUp, AMissingDataFileThatCannotBeCreatedEndsWithTheRunTimeError) {
  // A link into a directory that does not exist: the file is missing, and
  // creating it fails.
  struct Case {
    const char* unmakeable;
    int code;              // the exit code: the status of the report
    bool voteFileCreated;  // whether an empty KIVOR2.DAT is left
  };
  const Case cases[] = {
      // Without its topic file the editor still opens or creates the vote
      // file, then fails at the first use of the topic file: not open.
      {"KIVOR1.DAT", 103, true},
      // A vote file that cannot be created ends the editor with that failure.
      {"KIVOR2.DAT", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unmakeable);
    TempDir dir;
    ASSERT_EQ(symlink("no-such-dir/file", dir.File(c.unmakeable).c_str()), 0);
    Terminal t;
    ASSERT_TRUE(t.Start(edtest::EditorIn(dir))) << t.Error();
    auto status = t.WaitForExit();
    EXPECT_TRUE(status.exited && status.code == c.code) << status.Describe() << t.Dump();
    EXPECT_TRUE(t.screen().Contains("Runtime error " + std::to_string(c.code) + " at "))
        << t.Dump();
    // A file that exists but cannot be opened is reported by name. One that is missing and cannot
    // be made gives just the runtime error, and the editor ends before its title line.
    EXPECT_FALSE(t.screen().Contains("Cannot open")) << t.Dump();
    EXPECT_FALSE(t.screen().Contains("Quillmar Voting Booth Editor")) << t.Dump();
    // The other file is there, empty.
    EXPECT_EQ(dir.Size(c.voteFileCreated ? "KIVOR2.DAT" : "KIVOR1.DAT"), 0);
  }
}

class RecordScreenTest : public ::testing::Test {
 protected:
  // The votes agree with the counts in the topics: a vote names its topic from 0 and its choice
  // from 1. "Best colour?" has counts 1, 2 and 0, which are Amy's vote for choice 1 and Zed's and
  // Kim's for choice 2, 3 in total. "Lunch" has one vote, Amy's for choice 2.
  void SetUp() override {
    topics_ = {Topic("Best colour?", "Ann Author", {"Red", "Blue", "Green"}, {1, 2, 0}),
               Topic("Lunch", "Bob", {"Soup", "Bread"}, {0, 1}),
               Topic("Weekend", "Cy", {"Hike"}, {})};
    votes_ = {Vote(0, 1, "Amy"), Vote(0, 2, "Zed"), Vote(0, 2, "Kim"), Vote(1, 2, "Amy")};
  }
  // Kept out of SetUp so that a test can change topics_ or votes_ first. Changes made after this
  // call reach the files only if the test writes them itself.
  void Write() { edtest::WriteDataFiles(dir_, topics_, votes_); }
  ::testing::AssertionResult ShowsTopic(Terminal& t, int n, int of) {
    return edtest::WaitForRecordScreen(t, n, of);
  }

  // Also the expected file contents: tests compare KIVOR1.DAT with the bytes of these records, so
  // change them after Write() only when the expectation should change too.
  std::vector<votedata::TopicRecord> topics_;
  std::vector<votedata::VoteRecord> votes_;
  TempDir dir_;
};

TEST_F(RecordScreenTest, ShowsEveryRowInItsColours) {
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  const std::string expected[] = {
      "-=-=-=-=æQuillmar Voting Booth v1.22æ=-=-=-=-",
      "Sysop's editor for the voting booth door.",
      "",
      "              Topic (1 of 3)",
      kTildes,
      "<1> Topic: Best colour?",
      "<2> Topic by: Ann Author",
      "<3> Edit Choices (3)",
      "    Total Votes: 3",
      "<4> Open or closed: open",
      "<5> Closes (YYYY-MM-DD HH:MM or never): never",
      "<6> Results shown (always, voted or closed): always",
      "<7> Own choices allowed: yes",
      "<[> Previous record",
      "<]> Next record",
      "<D> Delete current record",
      "<X> Extract stats to file",
      "<Q> Quit",
      kTildes,
      "",
      "Option <[]1234567DXQ> :",
  };
  for (int r = 1; r <= 21; ++r) EXPECT_EQ(Row(t, r), expected[r - 1]) << "row " << r << t.Dump();
  EXPECT_EQ(Row(t, 22), "");
  EXPECT_EQ(t.screen().Cursor(), (testsupport::Position{25, 21}));

  struct Colour {
    int column, row, foreground;
  };
  const Colour colours[] = {
      {1, 1, 9},
      {9, 1, 9},
      {1, 2, 9},
      {15, 4, 9},
      {27, 4, 9},
      {1, 5, 9},
      {1, 6, 8},
      {2, 6, 9},
      {3, 6, 8},
      {5, 6, 9},
      {12, 6, 1},
      {23, 6, 1},
      {15, 7, 1},
      {5, 7, 9},
      {2, 8, 9},
      {18, 8, 1},
      {19, 8, 9},
      {20, 8, 1},
      {5, 9, 9},
      {18, 9, 9},
      // The rules: the key in light blue, the label too, the value in blue.
      {1, 10, 8},
      {2, 10, 9},
      {5, 10, 9},
      {21, 10, 1},
      {2, 11, 9},
      {41, 11, 1},
      {46, 12, 1},
      {26, 13, 1},
      {1, 14, 8},
      {2, 14, 9},
      {5, 14, 9},
      {2, 15, 9},
      {2, 18, 9},
      {45, 19, 9},
      {1, 21, 9},
      {23, 21, 9},
  };
  for (const Colour& c : colours) {
    EXPECT_EQ(t.screen().Foreground(c.column, c.row), c.foreground)
        << "column " << c.column << " row " << c.row << "\n"
        << t.screen().DumpColours();
    EXPECT_EQ(t.screen().Background(c.column, c.row), 0);
  }
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST_F(RecordScreenTest, StoredControlBytesAreNotShown) {
  topics_[0].title.Assign("Best\r\ncol\aour?");
  // Only the control bytes are dropped. Without its escape byte "[2J" is plain text and is shown
  // as such; with it, the terminal would clear the screen.
  topics_[0].author.Assign("Ann\x1b[2J\bAuthor");
  topics_[0].choices[1].Assign("Bl\nue");
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  EXPECT_EQ(Row(t, 6), "<1> Topic: Bestcolour?") << t.Dump();
  EXPECT_EQ(Row(t, 7), "<2> Topic by: Ann[2JAuthor") << t.Dump();
  t.Type("3");
  ASSERT_TRUE(t.WaitForText("Enter choice # to edit")) << t.Dump();
  // The choice screen draws the same stored strings, so it has to filter them as well.
  EXPECT_NE(Row(t, 1).find("Bestcolour? - Ann[2JAuthor"), std::string::npos) << t.Dump();
  EXPECT_EQ(Row(t, 4), "2: Blue") << t.Dump();
}

TEST_F(RecordScreenTest, ASeventyCharacterTitlePushesTheRowsBelowDown) {
  const std::string title = std::string(69, 'T') + "E";
  topics_[0].title.Assign(title);
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  EXPECT_EQ(Row(t, 6), "<1> Topic: " + std::string(69, 'T'));
  EXPECT_EQ(Row(t, 7), "E");
  EXPECT_EQ(Row(t, 8), "<2> Topic by: Ann Author");
  EXPECT_EQ(t.screen().Text(15, 8, 3), "Ann");
  EXPECT_EQ(Row(t, 12), "<5> Closes (YYYY-MM-DD HH:MM or never): never");
  EXPECT_EQ(Row(t, 22), "Option <[]1234567DXQ> :");
  EXPECT_EQ(t.screen().Cursor(), (testsupport::Position{25, 22}));
}

TEST_F(RecordScreenTest, PagingStopsAtBothEndsAndLeavesTheFilesAsTheyWere) {
  Write();
  std::string trailing(700, '\x5a');  // a partial record after the last topic
  // The 700 extra bytes must not count as a fourth topic, and they must still be there after the
  // editor has written records back.
  dir_.Write("KIVOR1.DAT", edtest::Bytes(topics_) + trailing);
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  ASSERT_TRUE(ShowsTopic(t, 1, 3));

  t.Type("[");  // at the first topic: no jump to the last
  // The expected screen is already showing, so a check made at once would pass before a wrong page
  // could appear. Settling first gives the editor time to react to the key.
  t.Settle();
  EXPECT_TRUE(ShowsTopic(t, 1, 3));
  EXPECT_EQ(Row(t, 6), "<1> Topic: Best colour?");
  t.Type("]");
  ASSERT_TRUE(ShowsTopic(t, 2, 3));
  EXPECT_EQ(Row(t, 6), "<1> Topic: Lunch");
  t.Type("]");
  ASSERT_TRUE(ShowsTopic(t, 3, 3));
  t.Type("]");  // at the last topic
  t.Settle();
  EXPECT_TRUE(ShowsTopic(t, 3, 3));
  EXPECT_EQ(Row(t, 6), "<1> Topic: Weekend");
  t.Type("[");
  ASSERT_TRUE(ShowsTopic(t, 2, 3));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics_) + trailing);
  EXPECT_EQ(dir_.Read("KIVOR2.DAT"), edtest::Bytes(votes_));
}

// The editor runs beside the doors: a record that a door changes while the
// editor shows it (a vote's counts) is never written back as the editor read
// it, whatever key comes.
TEST_F(RecordScreenTest, NoKeyWritesBackARecordThatADoorChangedMeanwhile) {
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  std::vector<votedata::TopicRecord> changed = topics_;
  changed[0].totalVotes = 99;
  changed[1].totalVotes = 77;
  dir_.Write("KIVOR1.DAT", edtest::Bytes(changed));

  t.Type("z");  // ignored
  t.Settle();
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(changed));
  t.Type("]");  // the next topic, read anew
  ASSERT_TRUE(ShowsTopic(t, 2, 3));
  EXPECT_EQ(Row(t, 9), "    Total Votes: 77");
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(changed));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(changed));
}

TEST_F(RecordScreenTest, OneTopicPagesToItself) {
  // The vote file still holds a vote for the second topic, which is now gone; the editor starts
  // and pages all the same.
  topics_.resize(1);
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  ASSERT_TRUE(ShowsTopic(t, 1, 1));
  t.Type("][");
  t.Settle();
  EXPECT_TRUE(ShowsTopic(t, 1, 1));
  t.Type("Q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST_F(RecordScreenTest, KeysThatAreNoOptionChangeNothing) {
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  t.Settle();
  // Taken once the screen is quiet, so that a late part of the first drawing is not mistaken for a
  // reaction to a key.
  const std::string before = t.screen().Dump();
  // Enter, Escape, other digits and letters, and function and cursor keys,
  // among them those whose scan codes read as option letters (PgDn as "Q",
  // F10 as "D").
  t.Type("\r");
  t.Press(Key::kEscape);
  t.Type("40z9a ");
  for (Key k : {Key::kPageDown, Key::kF10, Key::kUp, Key::kDelete, Key::kF1}) t.Press(k);
  t.Settle(testsupport::Millis{600});
  EXPECT_EQ(t.screen().Dump(), before);
  EXPECT_TRUE(t.process().Running());
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics_));

  t.Type("]");  // the editor still takes options
  ASSERT_TRUE(ShowsTopic(t, 2, 3));
  t.Type("d");  // lower case acts as upper case
  // The topic goes without a further key. "Weekend" moves up into second place and the count drops
  // from 3 to 2.
  ASSERT_TRUE(ShowsTopic(t, 2, 2));
  EXPECT_EQ(Row(t, 6), "<1> Topic: Weekend");
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST_F(RecordScreenTest, QuitWritesTheClosingTitleLine) {
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  t.Type("Q");
  auto status = t.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << status.Describe();
  auto prompt = t.screen().Find("Option <[]1234567DXQ> :");
  auto title = t.screen().Find("æQuillmar Voting Booth Editor v1.22æ - ");
  ASSERT_TRUE(prompt && title) << t.Dump();
  EXPECT_EQ(title->row, prompt->row + 2);  // two line ends after the prompt
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics_));
}

TEST_F(RecordScreenTest, CtrlCEndsWithExitCode255) {
  Write();
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir_));
  // Ctrl-C is sent as the byte a terminal sends for it. Unlike Q, it ends the editor without the
  // closing title line.
  t.Type("\x03");
  auto status = t.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 255) << status.Describe() << t.Dump();
  EXPECT_TRUE(t.screen().Contains("^C")) << t.Dump();
  EXPECT_FALSE(t.screen().Contains("Quillmar Voting Booth Editor")) << t.Dump();
}

}  // namespace
