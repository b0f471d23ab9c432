// The two record layouts against hand-made file bytes, counting by whole
// records, and the run-time error reports of the record files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"

namespace {

using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

// Fills KIVOR1.DAT and KIVOR2.DAT with two hand-built records each and reads them back through
// DataFiles. The first record has short texts, the second has each text and the choice list at
// full length, so a field at a wrong offset shows up in one of them.
TEST(RecordLayout, ReadsHandMadeRecords) {
  TempDir dir;
  std::vector<std::string> choices;
  for (int i = 1; i <= 20; ++i) choices.push_back("choice " + std::to_string(i));
  std::vector<int> votes;
  // The last count is negative because the two-byte counts are signed: -2 must not come back as
  // 65534.
  for (int i = 1; i <= 20; ++i) votes.push_back(i == 20 ? -2 : 100 * i);
  // Bytes after every text are 0xEE: readers must not see them.
  dir.Write("KIVOR1.DAT", TopicBytes("Best BBS ever?", "Sysop", {"Yes", "No"}, {3, 1}, 4, '\xEE') +
                              TopicBytes(std::string(70, 'T'), std::string(36, 'A'), choices, votes,
                                         513, '\xEE'));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann Caller", '\xEE') +
                              VoteBytes(255, 20, std::string(36, 'N'), '\xEE'));

  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, dir.Path() + "/", false), SessionOpen::kOpened);
  ASSERT_EQ(files.topics.Count(), 2);
  ASSERT_EQ(files.votes.Count(), 2);

  TopicRecord t;
  files.topics.Read(0, &t);
  EXPECT_EQ(t.title.View(), "Best BBS ever?");
  EXPECT_EQ(t.author.View(), "Sysop");
  EXPECT_EQ(t.choiceCount, 2);
  EXPECT_EQ(t.choices[0].View(), "Yes");
  EXPECT_EQ(t.choices[1].View(), "No");
  EXPECT_EQ(t.votes[0], 3);
  EXPECT_EQ(t.votes[1], 1);
  EXPECT_EQ(t.totalVotes, 4);

  // Reads into the same t, so values left from record 0 would show here.
  files.topics.Read(1, &t);
  EXPECT_EQ(t.title.View(), std::string(70, 'T'));
  EXPECT_EQ(t.author.View(), std::string(36, 'A'));
  EXPECT_EQ(t.choiceCount, 20);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(t.choices[static_cast<std::size_t>(i - 1)].View(), "choice " + std::to_string(i));
    EXPECT_EQ(t.votes[static_cast<std::size_t>(i - 1)], votes[static_cast<std::size_t>(i - 1)]);
  }
  // 513 is 0x0201, so swapped bytes would give 258. It is also not the sum of the counts (18998):
  // the stored total is read as it stands, not worked out again.
  EXPECT_EQ(t.totalVotes, 513);

  VoteRecord v;
  files.votes.Read(0, &v);
  EXPECT_EQ(v.topicIndex, 0);
  EXPECT_EQ(v.choiceNumber, 1);
  EXPECT_EQ(v.voterName.View(), "Ann Caller");
  files.votes.Read(1, &v);
  EXPECT_EQ(v.topicIndex, 255);
  EXPECT_EQ(v.choiceNumber, 20);
  EXPECT_EQ(v.voterName.View(), std::string(36, 'N'));
}

TEST(RecordLayout, WritesRecordsAtTheirOffsets) {
  TempDir dir;
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, dir.Path() + "/", false), SessionOpen::kOpened);
  ASSERT_EQ(AppendTopic(files, MakeTopic("Pizza?", "Bob", {"Cheese", "Olives", "Ham"})),
            AppendResult::kAppended);
  // A choice number above 0 votes for an existing choice. The next call passes 0 with a text,
  // which adds that text as choice 4 and votes for it.
  ASSERT_EQ(StoreVote(files, 0, 2, "", "Carol"), StoreResult::kStored);
  ASSERT_EQ(StoreVote(files, 0, 0, "Pineapple", "Dave"), StoreResult::kStored);

  std::string topic = dir.Read("KIVOR1.DAT");
  ASSERT_EQ(topic.size(), 1572u);
  EXPECT_EQ(topic.substr(0, 7), std::string("\x06Pizza?"));
  // The literal is split because B is a hex digit and would otherwise be taken into the \x03
  // escape.
  EXPECT_EQ(topic.substr(71, 4), std::string("\x03"
                                             "Bob"));
  // Choice k, counted from 1, starts at 37 + 71 * k: a length byte and 70 characters each, so
  // choice 1 is at 108, right after the 37-byte author field at 71.
  EXPECT_EQ(topic.substr(37 + 71 * 1, 7), std::string("\x06"
                                                      "Cheese"));
  EXPECT_EQ(topic.substr(37 + 71 * 3, 4), std::string("\x03"
                                                      "Ham"));
  EXPECT_EQ(topic.substr(37 + 71 * 4, 10), std::string("\x09"
                                                       "Pineapple"));
  // The count of choice k is at 1526 + 2 * k, so choice 1 is at 1528, where the 20 choice texts
  // end.
  EXPECT_EQ(Get16(topic, 1526 + 2 * 1), 0);
  EXPECT_EQ(Get16(topic, 1526 + 2 * 2), 1);
  EXPECT_EQ(Get16(topic, 1526 + 2 * 4), 1);
  // The total votes come before the number of choices, the last field of the 1572 bytes.
  EXPECT_EQ(Get16(topic, 1568), 2);
  EXPECT_EQ(Get16(topic, 1570), 4);

  EXPECT_EQ(dir.Read("KIVOR2.DAT"), VoteBytes(0, 2, "Carol") + VoteBytes(0, 4, "Dave"));
}

// A trailing partial record is not counted, and the next append overwrites it.
TEST(RecordLayout, TrailingPartialRecordIsOverwrittenByTheNextAppend) {
  TempDir dir;
  // 1572 + 1000 bytes hold one whole record, as do the 39 + 20 bytes of the vote file.
  dir.Write("KIVOR1.DAT", TopicBytes("Q", "S", {"a", "b"}, {1, 0}, 1) + std::string(1000, 'x'));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + std::string(20, 'x'));
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, dir.Path() + "/", false), SessionOpen::kOpened);
  EXPECT_EQ(files.topics.Count(), 1);
  EXPECT_EQ(files.votes.Count(), 1);
  EXPECT_FALSE(FindVote(files, 0, "Bob").has_value());

  ASSERT_EQ(StoreVote(files, 0, 2, "", "Bob"), StoreResult::kStored);
  // The new record starts at byte 39, not at the old end of 59, and covers all 20 leftover bytes.
  EXPECT_EQ(dir.Read("KIVOR2.DAT"), VoteBytes(0, 1, "Ann") + VoteBytes(0, 2, "Bob"));

  // Starts at -1 so that the 1 below can only come from AppendTopic, which reports the new topic's
  // index counted from 0.
  std::int32_t number = -1;
  ASSERT_EQ(AppendTopic(files, MakeTopic("R", "S", {"c"}), &number), AppendResult::kAppended);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 2 * 1572);
  EXPECT_EQ(TopicsIn(dir)[1].title.View(), "R");
}

class RecordFileErrors : public ::testing::Test {
 protected:
  // The screen's text, rows joined.
  std::string ScreenText() {
    std::string all;
    for (int r = 1; r <= grid::kScreenRows; ++r) all += console.grid.RowText(r) + "\n";
    return all;
  }
  // Declaration order matters: console is built from clock, and observe takes the address of
  // console.
  platform::SystemClock clock;
  platform::Console console{clock};
  testsupport::ObserveProgramEnd observe{&console};
};

TEST_F(RecordFileErrors, FileNotOpen) {
  // Open is never called, so both Count and Read must end with 103.
  RecordFile topics(kTopicRecordSize, "KIVOR1.DAT");
  EXPECT_PROGRAM_END(topics.Count(), 103);
  EXPECT_NE(ScreenText().find("Runtime error 103 at KIVOR1.DAT size."), std::string::npos)
      << ScreenText();
  TopicRecord t;
  EXPECT_PROGRAM_END(topics.Read(0, &t), 103);
}

TEST_F(RecordFileErrors, ShortRead) {
  TempDir dir;
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + "partial");
  RecordFile votes(kVoteRecordSize, "KIVOR2.DAT");
  ASSERT_EQ(votes.Open(dir.File("KIVOR2.DAT"), false), OpenResult::kOpened);
  VoteRecord v;
  // Record 1 starts at byte 39, where only the 7 bytes of "partial" are left.
  EXPECT_PROGRAM_END(votes.Read(1, &v), 100);
  EXPECT_NE(ScreenText().find("Runtime error 100 at KIVOR2.DAT read."), std::string::npos)
      << ScreenText();
}

TEST_F(RecordFileErrors, WriteToAFileOpenForReadingOnly) {
  TempDir dir;
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann"));
  RecordFile votes(kVoteRecordSize, "KIVOR2.DAT");
  ASSERT_EQ(votes.Open(dir.File("KIVOR2.DAT"), false), OpenResult::kOpened);
  // The tests run as root, for whom file modes grant writing anyway: the
  // record file's descriptor is made a read-only one instead.
  int readOnly = open(dir.File("KIVOR2.DAT").c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // dup2 keeps the descriptor number, so votes goes on using it without noticing the swap. Closing
  // readOnly afterwards leaves this duplicate open.
  ASSERT_EQ(dup2(readOnly, votes.Fd()), votes.Fd());
  close(readOnly);
  VoteRecord v{};
  // Index 1 is just past the only record, so a write that got through would make the file longer.
  EXPECT_PROGRAM_END(votes.Put(1, &v), 101);
  EXPECT_NE(ScreenText().find("Runtime error 101 at KIVOR2.DAT write."), std::string::npos)
      << ScreenText();
  EXPECT_EQ(dir.Read("KIVOR2.DAT"), VoteBytes(0, 1, "Ann"));
}

TEST_F(RecordFileErrors, ReportEndsTheProgramInAChildWithItsStatus) {
  // The end of the program as main gives it: the exit code is the status.
  int status = RunInChild([] {
    RecordFile votes(kVoteRecordSize, "KIVOR2.DAT");
    votes.Count();
    // Reached only if Count returns, and then the status would be 0 instead of 103.
    return 0;
  });
  // The exit status means something only after a normal exit; a child ended by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 103);
}

}  // namespace
