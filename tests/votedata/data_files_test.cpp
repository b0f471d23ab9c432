// Opening the data files, the session lock, the vote scans and storing votes
// and topics.
#include "votedata/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "text/text.h"

namespace {

using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

// With both files empty the scans have no record to look at, so the last two checks pin what they
// return then: no vote, and a set with no topic in it.
TEST(OpenDataFiles, CreatesMissingFilesWithTheirSpelling) {
  TempDir dir;
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 0);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 0);
  EXPECT_EQ(files.topics.Count(), 0);
  EXPECT_EQ(files.votes.Count(), 0);
  EXPECT_FALSE(FindVote(files, 0, "Ann").has_value());
  EXPECT_TRUE(TopicsVotedBy(files, "Ann").none());
}

// The two Exists checks tell something only on a file system that keeps letter case apart: there a
// second, empty KIVOR1.DAT would appear beside kivor1.dat if the existing one were missed.
TEST(OpenDataFiles, UsesExistingFilesWhateverTheirLetterCase) {
  TempDir dir;
  dir.Write("kivor1.dat", TopicBytes("Q", "S", {"a"}, {0}, 0));
  dir.Write("Kivor2.Dat", VoteBytes(0, 1, "Ann"));
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
  EXPECT_FALSE(dir.Exists("KIVOR2.DAT"));
  EXPECT_EQ(files.topics.Count(), 1);
  EXPECT_TRUE(FindVote(files, 0, "Ann").has_value());
}

TEST(OpenDataFiles, FileThatCannotBeOpenedIsNeverCreatedAnew) {
  // Each file takes its turn as the blocked one. With KIVOR2.DAT blocked, the missing KIVOR1.DAT
  // must not be left behind either, whichever of the two is tried first.
  for (const char* blocked : {"KIVOR1.DAT", "KIVOR2.DAT"}) {
    SCOPED_TRACE(blocked);
    TempDir dir;
    // A directory under the data file's name cannot be opened for writing, even by root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir(dir.File(blocked).c_str(), 0755), 0);
    DataFiles files;
    EXPECT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kUnavailable);
    // errno is read after OpenDataFiles has returned, so the cause of the failed open has to
    // outlast any cleaning up done after it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(files.topics.IsOpen());
    EXPECT_FALSE(files.votes.IsOpen());
    // Nothing was created beside the blocked file.
    const char* other = std::string(blocked) == "KIVOR1.DAT" ? "KIVOR2.DAT" : "KIVOR1.DAT";
    EXPECT_FALSE(dir.Exists(other));
  }
}

TEST(SessionLock, DoorsShareTheFilesAndTheEditorHasThemAlone) {
  struct Case {
    bool firstExclusive, secondExclusive;
    SessionOpen second;
  };
  const Case cases[] = {
      {false, false, SessionOpen::kOpened},  // two doors
      {false, true, SessionOpen::kLocked},   // the editor beside a door
      {true, false, SessionOpen::kLocked},   // a door beside the editor
      {true, true, SessionOpen::kLocked},    // two editors
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstExclusive << " then " << c.secondExclusive);
    TempDir dir;
    // Both sessions live in this one process, so the lock must belong to the open file. A POSIX
    // record lock belongs to the process and would let the second session in.
    DataFiles first, second;
    ASSERT_EQ(OpenDataFiles(first, Dir(dir), c.firstExclusive), SessionOpen::kOpened);
    EXPECT_EQ(OpenDataFiles(second, Dir(dir), c.secondExclusive), c.second);
    if (c.second == SessionOpen::kLocked) {
      EXPECT_FALSE(second.topics.IsOpen());
      // Once the first session ends, the second one gets the files.
      first.topics.Close();
      first.votes.Close();
      // The same DataFiles object is used again, so a refused open has to leave it fit for another
      // try.
      EXPECT_EQ(OpenDataFiles(second, Dir(dir), c.secondExclusive), SessionOpen::kOpened);
    }
  }
}

TEST(SessionLock, HeldOnEachFile) {
  // A door that holds only the vote file still keeps the editor out.
  TempDir dir;
  DataFiles door;
  ASSERT_EQ(OpenDataFiles(door, Dir(dir), false), SessionOpen::kOpened);
  door.topics.Close();
  DataFiles editor;
  EXPECT_EQ(OpenDataFiles(editor, Dir(dir), true), SessionOpen::kLocked);
  // And the editor's refused attempt left no lock behind on the topic file.
  door.votes.Close();
  EXPECT_EQ(OpenDataFiles(editor, Dir(dir), true), SessionOpen::kOpened);
}

// A vote scan for `name` on topic record `topic`, and the vote record it finds.
struct ScanCase {
  std::string name;
  int topic;
  // Vote record number counted from 0, or nullopt when the scan should find nothing.
  std::optional<std::int32_t> record;
};

// N is deduced from the array, so a case table can be passed without its length.
template <std::size_t N>
void ExpectScans(DataFiles& files, const ScanCase (&cases)[N]) {
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name + " on " + std::to_string(c.topic));
    VoteRecord found{};
    EXPECT_EQ(FindVote(files, c.topic, c.name, &found), c.record);
    if (c.record) {
      EXPECT_EQ(found.topicIndex, c.topic);
    }
  }
}

TEST(VoteScan, ComparesTheNameCutTo36CharactersByteForByte) {
  TempDir dir;
  const std::string longName = "Bartholomew Maximilian Featherstonehaugh";  // 40 characters
  ASSERT_EQ(longName.size(), 40u);
  // The counts agree with the three votes written below: topic 0 has one vote for each choice,
  // topic 1 has one for its first. InvariantsHold at the end needs them to agree from the start.
  dir.Write("KIVOR1.DAT", TopicBytes("Q", "S", {"a", "b"}, {1, 1}, 2) +
                              TopicBytes("R", "S", {"a", "b"}, {1, 0}, 1));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann Caller") + VoteBytes(1, 1, "ann caller") +
                              VoteBytes(0, 2, longName.substr(0, 36)));
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);

  // A searched name is cut to 36 characters before it is compared, so the 40-character name, its
  // first 36 characters and the name with an added "s" all find record 2. Callers whose names
  // differ only after character 36 therefore share one vote. Topic 300 is past 255, the last topic
  // a vote can name, and finds nothing.
  const ScanCase cases[] = {
      {"Ann Caller", 0, 0},           {"Ann Caller", 1, std::nullopt},   // letter case counts
      {"ann caller", 1, 1},           {"Ann Caller ", 0, std::nullopt},  // no trimming
      {"Ann", 0, std::nullopt},       {longName, 0, 2},  // the stored form is the cut name
      {longName.substr(0, 36), 0, 2}, {longName + "s", 0, 2},
      {longName, 1, std::nullopt},    {"Ann Caller", 300, std::nullopt},
  };
  ExpectScans(files, cases);
  // A bitset prints its highest bit first, so the last two of its 256 characters are topics 1 and
  // 0: "01" is topic 0 alone and "10" is topic 1 alone.
  EXPECT_EQ(TopicsVotedBy(files, "Ann Caller").to_string().substr(254), "01");
  EXPECT_EQ(TopicsVotedBy(files, "ann caller").to_string().substr(254), "10");
  EXPECT_EQ(TopicsVotedBy(files, longName).count(), 1u);
  EXPECT_TRUE(TopicsVotedBy(files, longName).test(0));

  // A second vote of the long name is a change, not a second vote.
  ASSERT_EQ(StoreVote(files, 0, 1, "", longName), StoreResult::kStored);
  EXPECT_EQ(files.votes.Count(), 3);
  // Record 2 goes from choice 2 to choice 1, so topic 0's counts must move from 1 and 1 to 2 and 0
  // while its total stays 2.
  EXPECT_EQ(VotesIn(dir)[2].choiceNumber, 1);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

TEST(VoteScan, AStoredNameWithControlBytesIsItsCallersWithoutThem) {
  // Names from drop files lose their control bytes before they are used; votes
  // stored before that kept them. A long raw name was cut to 36 bytes first.
  const std::string rawLong = "Bartholomew\x1b[1m Maximilian\x07 Featherstonehaugh";
  const std::string cleanLong = text::CleanText(rawLong);
  TempDir dir;
  dir.Write("KIVOR1.DAT", TopicBytes("Q", "S", {"a", "b"}, {2, 0}, 2) +
                              TopicBytes("R", "S", {"a", "b"}, {1, 0}, 1));
  // The second vote's 36 raw bytes end in "Feathers" and hold two control bytes, so 34 characters
  // remain once those are dropped. The caller's clean name cut to 36 ends in "Feathersto", two
  // characters longer. The two can match only by taking a stored name that filled all 36 bytes as
  // the start of a longer one; 30 characters of the clean name fall short of the stored 34 and
  // must not match.
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Mal\x1b]0;OWNED\x07ory") +
                              VoteBytes(0, 1, rawLong.substr(0, 36)) + VoteBytes(1, 1, "Ann\x01"));
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  const ScanCase cases[] = {
      {"Mal]0;OWNEDory", 0, 0},
      {"Mal]0;OWNEDor", 0, std::nullopt},
      {"Mal]0;OWNEDoryx", 0, std::nullopt},  // a short stored name is no start of another
      {cleanLong, 0, 1},
      {cleanLong.substr(0, 36), 0, 1},
      {cleanLong.substr(0, 30), 0, std::nullopt},
      {"Ann", 1, 2},
      {"Ann Caller", 1, std::nullopt},
  };
  ExpectScans(files, cases);
  EXPECT_TRUE(TopicsVotedBy(files, "Mal]0;OWNEDory").test(0));
  // Changing the vote rewrites the caller's record, now in the clean form.
  ASSERT_EQ(StoreVote(files, 0, 2, "", "Mal]0;OWNEDory"), StoreResult::kStored);
  EXPECT_EQ(files.votes.Count(), 3);
  EXPECT_EQ(VotesIn(dir)[0].voterName.View(), "Mal]0;OWNEDory");
  EXPECT_EQ(VotesIn(dir)[0].choiceNumber, 2);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

TEST(VoteScan, FindsTheFirstMatchAcrossBlocks) {
  // Enough records for several scan blocks; the match sits near the end.
  TempDir dir;
  std::string votes;
  // Voter i's vote is record i, on topic i % 7, so the expected record numbers can be read off the
  // names.
  for (int i = 0; i < 20000; ++i) votes += VoteBytes(i % 7, 1, "Voter " + std::to_string(i));
  // These are records 20000 to 20002. Two of them are for topic 5, so the scan must stop at the
  // earlier one, with choice 2, and the set of voted topics must count topic 5 once.
  votes += VoteBytes(5, 2, "Late") + VoteBytes(5, 3, "Late") + VoteBytes(200, 1, "Late");
  // The topic file is empty, so the scans have to work from the vote records alone, without
  // looking up the topics they name.
  dir.Write("KIVOR1.DAT", "");
  dir.Write("KIVOR2.DAT", votes);
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  VoteRecord found{};
  EXPECT_EQ(FindVote(files, 5, "Late", &found), 20000);
  EXPECT_EQ(found.choiceNumber, 2);
  EXPECT_EQ(FindVote(files, 6998 % 7, "Voter 6998"), 6998);
  auto voted = TopicsVotedBy(files, "Late");
  EXPECT_EQ(voted.count(), 2u);
  EXPECT_TRUE(voted.test(5));
  EXPECT_TRUE(voted.test(200));
}

class StoreVoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("KIVOR1.DAT", TopicBytes("Colour?", "S", {"Red", "Green", "Blue"}, {1, 0, 1}, 2));
    dir_.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + VoteBytes(0, 3, "Bob"));
    ASSERT_EQ(OpenDataFiles(files_, Dir(dir_), false), SessionOpen::kOpened);
  }
  // Read from the directory and not through files_, so the tests see what reached the file.
  TopicRecord Topic() { return TopicsIn(dir_)[0]; }

  TempDir dir_;
  DataFiles files_;
};

TEST_F(StoreVoteTest, NewAndChangedVotesKeepTheCounts) {
  struct Case {
    const char* what;
    std::string name;
    // 0 asks for the caller's own choice, whose text is in `own`; listed choices count from 1.
    int choice;
    std::string own;
    std::vector<int> votes;  // votes[1..choiceCount] afterwards
    int total;
    int records;       // vote records afterwards
    int choiceOfVote;  // the caller's vote record's choice
  };
  // Starting from counts 1, 0, 1 and total 2, a new own choice becomes choice 4 with one vote and
  // total 3. Bob's change to an own choice takes his vote off choice 3, giving 1, 0, 0, 1, and the
  // total stays 2.
  const Case cases[] = {
      {"new listed", "Cid", 2, "", {1, 1, 1}, 3, 3, 2},
      {"new own", "Cid", 0, "Purple", {1, 0, 1, 1}, 3, 3, 4},
      {"changed", "Ann", 2, "", {0, 1, 1}, 2, 2, 2},
      {"changed to the same", "Bob", 3, "", {1, 0, 1}, 2, 2, 3},
      {"changed to own", "Bob", 0, "Purple", {1, 0, 0, 1}, 2, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has run SetUp once for the whole test; running it again gives each case the files with
    // just Ann's and Bob's votes.
    SetUp();
    TopicRecord stored{};
    ASSERT_EQ(StoreVote(files_, 0, c.choice, c.own, c.name, &stored), StoreResult::kStored);
    TopicRecord t = Topic();
    // The record handed back must equal the stored one in every byte, unused bytes included.
    EXPECT_EQ(std::memcmp(&stored, &t, sizeof t), 0);
    ASSERT_EQ(t.choiceCount, static_cast<int>(c.votes.size()));
    for (std::size_t i = 0; i < c.votes.size(); ++i) EXPECT_EQ(t.votes[i], c.votes[i]) << i + 1;
    EXPECT_EQ(t.totalVotes, c.total);
    if (!c.own.empty()) {
      EXPECT_EQ(t.choices[3].View(), c.own);
    }
    EXPECT_EQ(dir_.Size("KIVOR2.DAT"), 39 * c.records);
    VoteRecord v{};
    ASSERT_TRUE(FindVote(files_, 0, c.name, &v).has_value());
    EXPECT_EQ(v.choiceNumber, c.choiceOfVote);
    EXPECT_TRUE(InvariantsHold(TopicsIn(dir_), VotesIn(dir_)));
  }
}

TEST_F(StoreVoteTest, ChangedVoteOverwritesTheCallersRecordInPlace) {
  ASSERT_EQ(StoreVote(files_, 0, 2, "", "Ann"), StoreResult::kStored);
  // Comparing the whole file also shows that Bob's record and the order of the two are untouched.
  EXPECT_EQ(dir_.Read("KIVOR2.DAT"), VoteBytes(0, 2, "Ann") + VoteBytes(0, 3, "Bob"));
}

TEST_F(StoreVoteTest, OwnChoiceIsCutTo70Characters) {
  ASSERT_EQ(StoreVote(files_, 0, 0, std::string(80, 'x'), "Cid"), StoreResult::kStored);
  EXPECT_EQ(Topic().choices[3].View(), std::string(70, 'x'));
}

TEST_F(StoreVoteTest, RefusalsStoreNothing) {
  // A 20-choice topic at record 1, and a topic at record 256 (beyond what a
  // vote can name) at the end.
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("c" + std::to_string(i));
  std::string topics = dir_.Read("KIVOR1.DAT") + TopicBytes("Full", "S", twenty, {}, 0);
  for (int k = 2; k <= 256; ++k) topics += TopicBytes("T" + std::to_string(k), "S", {"a"}, {0}, 0);
  // The session opened in SetUp stays in use, so the results below depend on StoreVote seeing the
  // 257 records written here.
  dir_.Write("KIVOR1.DAT", topics);
  const std::string votes = dir_.Read("KIVOR2.DAT");

  struct Case {
    int topic, choice;
    std::string own;
    StoreResult result;
  };
  // Record 256 exists but cannot be named by a vote, while 257 is one past the end, hence the two
  // different results. Choices 4 and 21 are each one past their topic's last choice, and choice 0
  // with an empty text names no choice.
  const Case cases[] = {
      {256, 1, "", StoreResult::kTopicNotVotable}, {1, 0, "More", StoreResult::kTopicFull},
      {0, 0, "", StoreResult::kBadChoice},         {0, 4, "", StoreResult::kBadChoice},
      {0, -1, "", StoreResult::kBadChoice},        {1, 21, "", StoreResult::kBadChoice},
      {257, 1, "", StoreResult::kNoSuchTopic},     {-1, 1, "", StoreResult::kNoSuchTopic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "topic " << c.topic << " choice " << c.choice);
    // Ann already has a vote on topic 0, so the cases there are refused changes and must leave her
    // old vote standing; the others are refused new votes.
    EXPECT_EQ(StoreVote(files_, c.topic, c.choice, c.own, "Ann"), c.result);
    EXPECT_EQ(dir_.Read("KIVOR1.DAT"), topics);
    EXPECT_EQ(dir_.Read("KIVOR2.DAT"), votes);
  }
  // The last votable topic takes votes.
  EXPECT_EQ(StoreVote(files_, 255, 1, "", "Ann"), StoreResult::kStored);
  EXPECT_EQ(VotesIn(dir_).back().topicIndex, 255);
}

TEST(AppendTopic, RefusesThe257thTopic) {
  TempDir dir;
  std::string topics;
  // Records 0 to 254, which leaves room for exactly one more topic that a vote can name.
  for (int k = 0; k < 255; ++k) topics += TopicBytes("T", "S", {"a"}, {0}, 0);
  dir.Write("KIVOR1.DAT", topics);
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  // No record has the number -1, so the check below shows that AppendTopic filled it in.
  std::int32_t number = -1;
  ASSERT_EQ(AppendTopic(files, MakeTopic("Last", "S", {"a"}), &number), AppendResult::kAppended);
  EXPECT_EQ(number, 255);
  const std::string full = dir.Read("KIVOR1.DAT");
  EXPECT_EQ(AppendTopic(files, MakeTopic("One too many", "S", {"a"})), AppendResult::kListFull);
  EXPECT_EQ(dir.Read("KIVOR1.DAT"), full);
}

}  // namespace
