// Several nodes' changes made durable by one sync: each change is written to
// the journal under the update lock, built on the ones still waiting, and the
// first node to get the sync lock makes all of them durable and writes them
// into the data files. Readers see none of them until then; a failed sync
// takes back the whole group and what was built on it; a change whose caller
// gives up is taken back unless a sync has it; and a machine that stops
// keeps a prefix of the changes, never a later one without an earlier.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/crash_files.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"

namespace {

using testsupport::DirState;
using testsupport::RecordingFileSystem;
using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

// Two topics, no votes yet.
void WriteFixture(const TempDir& dir) {
  dir.Write("KIVOR1.DAT", TopicBytes("Pets?", "Sysop", {"cat", "dog"}, {0, 0}, 0) +
                              TopicBytes("Tea?", "Sysop", {"yes", "no"}, {0, 0}, 0));
  dir.Write("KIVOR2.DAT", "");
}

// A node's new vote on topic 0, written to the journal and left waiting, as a
// node leaves it when it has let the update lock go and not yet got the sync
// lock.
// With `replaces`, the caller's earlier vote (that record, for `oldChoice`)
// is changed in place instead.
JournalEntry WriteVote(DataFiles& files, int choice, std::string_view name, int replaces = -1,
                       int oldChoice = 0) {
  UpdateLock lock(files);
  TopicRecord topic;
  files.topics.Read(0, &topic);
  ++topic.votes[static_cast<std::size_t>(choice - 1)];
  if (replaces < 0)
    ++topic.totalVotes;
  else
    --topic.votes[static_cast<std::size_t>(oldChoice - 1)];
  RecordChange change;
  change.topicNumber = 0;
  change.topic = topic;
  change.voteNumber = replaces >= 0 ? replaces : files.votes.Count();
  change.vote.topicIndex = 0;
  change.vote.choiceNumber = static_cast<std::uint8_t>(choice);
  change.vote.voterName.Assign(name);
  JournalEntry entry;
  EXPECT_TRUE(WriteJournalledChange(Journalled(files), change, &entry));
  return entry;
}

struct Nodes {
  explicit Nodes(const TempDir& dir, platform::FileSystem* fs = nullptr) {
    for (DataFiles& f : node) {
      if (fs != nullptr) f.fileSystem = fs;
      EXPECT_EQ(OpenDataFiles(f, Dir(dir), false), SessionOpen::kOpened);
    }
  }
  DataFiles node[4];
};

TEST(GroupCommit, ChangesWaitingTogetherShareOneSyncAndReadersSeeThemOnlyThen) {
  TempDir dir;
  WriteFixture(dir);
  RecordingFileSystem fs(dir.Path());
  Nodes nodes(dir, &fs);
  const JournalEntry ann = WriteVote(nodes.node[0], 1, "Ann");
  const JournalEntry bob = WriteVote(nodes.node[1], 2, "Bob");
  // Bob's change is built on Ann's, which is not in the data files yet.
  EXPECT_EQ(bob.sequence, ann.sequence + 1);
  // A reader sees neither.
  DataFiles& reader = nodes.node[3];
  TopicRecord seen;
  reader.topics.Read(0, &seen);
  EXPECT_EQ(seen.totalVotes, 0);
  EXPECT_EQ(reader.votes.Count(), 0);
  EXPECT_FALSE(TopicsVotedBy(reader, "Ann").test(0));
  EXPECT_EQ(StateOf(Journalled(reader), ann), EntryState::kWaiting);

  // Cid's store leads the sync: one sync for all three.
  const int syncs = fs.Calls(RecordingFileSystem::Call::kSync);
  ASSERT_EQ(StoreVote(nodes.node[2], 0, 1, "", "Cid"), StoreResult::kStored);
  EXPECT_EQ(fs.Calls(RecordingFileSystem::Call::kSync) - syncs, 1);
  EXPECT_EQ(StateOf(Journalled(reader), ann), EntryState::kDone);
  EXPECT_EQ(StateOf(Journalled(reader), bob), EntryState::kDone);
  reader.topics.Read(0, &seen);
  EXPECT_EQ(seen.votes[0], 2);
  EXPECT_EQ(seen.votes[1], 1);
  EXPECT_EQ(seen.totalVotes, 3);
  EXPECT_TRUE(TopicsVotedBy(reader, "Bob").test(0));
  EXPECT_EQ(VotesIn(dir).size(), 3u);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

TEST(GroupCommit, AFailedSyncTakesBackTheGroupAndWhatWasBuiltOnIt) {
  TempDir dir;
  WriteFixture(dir);
  const std::string before = dir.Read("KIVOR1.DAT") + dir.Read("KIVOR2.DAT");
  RecordingFileSystem fs(dir.Path());
  Nodes nodes(dir, &fs);
  const JournalEntry ann = WriteVote(nodes.node[0], 1, "Ann");
  const JournalEntry bob = WriteVote(nodes.node[1], 2, "Bob");
  fs.FailAt(RecordingFileSystem::Call::kSync, 1, EIO);
  testing::internal::CaptureStderr();
  EXPECT_EQ(StoreVote(nodes.node[2], 0, 1, "", "Cid"), StoreResult::kNotStored);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Input/output error; 3 changes were not stored"), std::string::npos) << said;
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), ann), EntryState::kVoid);
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), bob), EntryState::kVoid);
  EXPECT_EQ(dir.Read("KIVOR1.DAT") + dir.Read("KIVOR2.DAT"), before);

  // The next change takes Ann's number; hers stays void.
  ASSERT_EQ(StoreVote(nodes.node[3], 0, 2, "", "Dee"), StoreResult::kStored);
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), ann), EntryState::kVoid);
  ASSERT_EQ(VotesIn(dir).size(), 1u);
  EXPECT_EQ(VotesIn(dir)[0].voterName.View(), "Dee");
  // A restart writes again what was stored, and nothing of the void ones.
  for (DataFiles& f : nodes.node) f = DataFiles{};
  AsAfterARestart(dir.Path());
  DataFiles again;
  ASSERT_EQ(OpenDataFiles(again, Dir(dir), false), SessionOpen::kOpened);
  ASSERT_EQ(VotesIn(dir).size(), 1u);
  EXPECT_EQ(TopicsIn(dir)[0].totalVotes, 1);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

TEST(GroupCommit, AChangeGivenUpIsTakenBackUnlessASyncHasIt) {
  TempDir dir;
  WriteFixture(dir);
  Nodes nodes(dir);
  const JournalEntry ann = WriteVote(nodes.node[0], 1, "Ann");
  const JournalEntry bob = WriteVote(nodes.node[1], 1, "Bob");
  // A leader claims Ann's and Bob's, and holds the sync lock meanwhile.
  bool claimed = false;
  std::vector<UpdateJournalRecord> group;
  {
    UpdateLock lock(nodes.node[3]);
    group = ClaimWaitingChanges(Journalled(nodes.node[3]), &claimed);
  }
  ASSERT_TRUE(claimed);
  ASSERT_EQ(group.size(), 2u);
  const JournalEntry cid = WriteVote(nodes.node[2], 2, "Cid");
  const JournalEntry dee = WriteVote(nodes.node[2], 2, "Dee");
  {
    UpdateLock lock(nodes.node[0]);
    // Bob's is the leader's now; Cid's is taken back, and Dee's, built on it, with it.
    EXPECT_EQ(WithdrawChange(Journalled(nodes.node[0]), bob), Withdrawal::kClaimed);
    EXPECT_EQ(WithdrawChange(Journalled(nodes.node[0]), cid), Withdrawal::kWithdrawn);
  }
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), dee), EntryState::kVoid);
  CommitClaimedChanges(Journalled(nodes.node[3]), group);
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), ann), EntryState::kDone);
  EXPECT_EQ(StateOf(Journalled(nodes.node[0]), bob), EntryState::kDone);
  {
    UpdateLock lock(nodes.node[0]);
    EXPECT_EQ(WithdrawChange(Journalled(nodes.node[0]), ann), Withdrawal::kDone);
  }
  ASSERT_EQ(StoreVote(nodes.node[1], 1, 1, "", "Eve"), StoreResult::kStored);
  EXPECT_EQ(VotesIn(dir).size(), 3u);
  EXPECT_EQ(TopicsIn(dir)[0].totalVotes, 2);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

// A machine that stops at any moment of a group's sync keeps the changes up
// to some point, in order: never Bob's without Ann's, which it was built on.
TEST(GroupCommit, EveryCrashStateOfAGroupIsAPrefixOfItsChanges) {
  const char* voters[] = {"Ann", "Bob", "Cid"};
  // The files after each change, one at a time.
  std::vector<std::string> prefixes;
  {
    TempDir dir;
    WriteFixture(dir);
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    prefixes.push_back(dir.Read("KIVOR1.DAT") + dir.Read("KIVOR2.DAT"));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(StoreVote(files, 0, 1 + i % 2, "", voters[i]), StoreResult::kStored);
      prefixes.push_back(dir.Read("KIVOR1.DAT") + dir.Read("KIVOR2.DAT"));
    }
  }
  TempDir work;
  WriteFixture(work);
  RecordingFileSystem fs(work.Path());
  {
    Nodes nodes(work, &fs);
    WriteVote(nodes.node[0], 1, voters[0]);
    WriteVote(nodes.node[1], 2, voters[1]);
    ASSERT_EQ(StoreVote(nodes.node[2], 0, 1, "", voters[2]), StoreResult::kStored);
  }
  ASSERT_EQ(work.Read("KIVOR1.DAT") + work.Read("KIVOR2.DAT"), prefixes.back());

  TempDir probe;
  testsupport::UnsyncedFileSystem unsynced;
  std::vector<int> seen(prefixes.size());
  for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
    for (const DirState& state : fs.CrashStates(k)) {
      testsupport::WriteDirState(probe.Path(), state);
      AsAfterARestart(probe.Path());
      {
        DataFiles files;
        files.fileSystem = &unsynced;
        ASSERT_EQ(OpenDataFiles(files, Dir(probe), false), SessionOpen::kOpened);
      }
      const std::string now = probe.Read("KIVOR1.DAT") + probe.Read("KIVOR2.DAT");
      bool known = false;
      for (std::size_t p = 0; p < prefixes.size(); ++p)
        if (now == prefixes[p]) {
          ++seen[p];
          known = true;
        }
      ASSERT_TRUE(known) << "crash after event " << k;
    }
  }
  // Before the sync the machine keeps none; after it, all three.
  EXPECT_GT(seen.front(), 0);
  EXPECT_GT(seen.back(), 0);

  // The state the sampling may miss: Bob's change of his vote reached the
  // disk and Ann's new vote, written before it (and counted in the topic
  // record Bob's change writes), did not.
  TempDir torn;
  WriteFixture(torn);
  torn.Write("KIVOR1.DAT", TopicBytes("Pets?", "Sysop", {"cat", "dog"}, {1, 0}, 1) +
                               TopicBytes("Tea?", "Sysop", {"yes", "no"}, {0, 0}, 0));
  torn.Write("KIVOR2.DAT", VoteBytes(0, 1, "Bob"));
  const std::string tornBefore = torn.Read("KIVOR1.DAT") + torn.Read("KIVOR2.DAT");
  {
    Nodes nodes(torn);
    WriteVote(nodes.node[0], 1, "Ann");
    WriteVote(nodes.node[1], 2, "Bob", 0, 1);
  }
  std::string journal = torn.Read("KIVOR.JNL");
  ASSERT_EQ(journal.size(), 3 * sizeof(UpdateJournalRecord));
  journal.replace(sizeof(UpdateJournalRecord), sizeof(UpdateJournalRecord),
                  sizeof(UpdateJournalRecord), '\0');
  torn.Write("KIVOR.JNL", journal);
  AsAfterARestart(torn.Path());
  {
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(torn), false), SessionOpen::kOpened);
  }
  EXPECT_EQ(torn.Read("KIVOR1.DAT") + torn.Read("KIVOR2.DAT"), tornBefore);
}

}  // namespace
