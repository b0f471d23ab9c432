// Deleting a topic with its votes: the exact result, and a deletion stopped at
// any call to its files leaving, once the files are next opened, either the files
// as before or the files as after, and never a journal.
#include "votedata/deletion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/crash_files.h"
#include "tests/support/stop_at_call.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"

namespace {

using testsupport::DirState;
using testsupport::RecordingFileSystem;
using testsupport::StopAtCall;
using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

// Five topics; votes on all but topic 3, in mixed order.
struct Fixture {
  std::string topics, votes;
};

Fixture MakeFixture() {
  Fixture f;
  const char* titles[] = {"First", "Second", "Third", "Fourth", "Fifth"};
  const std::vector<std::vector<int>> counts = {{1, 1}, {2, 0}, {0, 2}, {0, 0}, {1, 1}};
  for (int k = 0; k < 5; ++k) {
    const auto& c = counts[static_cast<std::size_t>(k)];
    f.topics += TopicBytes(titles[k], "Sysop", {"yes", "no"}, c, c[0] + c[1], '\x5A');
  }
  const std::tuple<int, int, const char*> votes[] = {
      {2, 2, "Ann"}, {0, 1, "Ann"}, {1, 1, "Bob"}, {4, 1, "Bob"},
      {2, 2, "Cid"}, {0, 2, "Cid"}, {1, 1, "Ann"}, {4, 2, "Ann"},
  };
  for (const auto& [t, c, name] : votes) f.votes += VoteBytes(t, c, name, '\x5A');
  return f;
}

// The files after deleting topic `k`, worked out on the bytes: the topic's
// record taken out; its votes dropped, later topics' votes renumbered, in order.
Fixture ExpectedAfter(const Fixture& before, int k) {
  Fixture after;
  after.topics = before.topics;
  after.topics.erase(static_cast<std::size_t>(k) * 1572, 1572);
  for (std::size_t at = 0; at + 39 <= before.votes.size(); at += 39) {
    std::string v = before.votes.substr(at, 39);
    int topic = static_cast<unsigned char>(v[0]);
    if (topic == k) continue;
    if (topic > k) v[0] = static_cast<char>(topic - 1);
    after.votes += v;
  }
  return after;
}

void WriteFixture(const TempDir& dir, const Fixture& f) {
  dir.Write("KIVOR1.DAT", f.topics);
  dir.Write("KIVOR2.DAT", f.votes);
}

Fixture FilesIn(const TempDir& dir) {
  return {dir.Read("KIVOR1.DAT"), dir.Read("KIVOR2.DAT")};
}

bool operator==(const Fixture& a, const Fixture& b) {
  return a.topics == b.topics && a.votes == b.votes;
}

TEST(DeleteTopic, RemovesTheTopicAndItsVotesKeepingTheOrder) {
  struct Case {
    int topic;
    int droppedVotes;
  };
  for (const Case c : {Case{0, 2}, Case{2, 2}, Case{3, 0}, Case{4, 2}}) {
    SCOPED_TRACE(c.topic);
    TempDir dir;
    const Fixture before = MakeFixture();
    WriteFixture(dir, before);
    {
      DataFiles files;
      ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
      DeleteTopic(files, Dir(dir), c.topic);
      // The open files are the files on disk, at their new lengths.
      EXPECT_EQ(files.topics.Count(), 4);
      EXPECT_EQ(files.votes.Count(), 8 - c.droppedVotes);
    }
    const Fixture after = FilesIn(dir);
    EXPECT_TRUE(after == ExpectedAfter(before, c.topic));
    EXPECT_EQ(after.topics.size(), before.topics.size() - 1572);
    EXPECT_EQ(after.votes.size(),
              before.votes.size() - 39u * static_cast<unsigned>(c.droppedVotes));
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
  }
}

TEST(DeleteTopic, MiddleTopicByHand) {
  TempDir dir;
  WriteFixture(dir, MakeFixture());
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
  DeleteTopic(files, Dir(dir), 1);
  const auto topics = TopicsIn(dir);
  ASSERT_EQ(topics.size(), 4u);
  EXPECT_EQ(topics[0].title.View(), "First");
  EXPECT_EQ(topics[1].title.View(), "Third");
  EXPECT_EQ(topics[3].title.View(), "Fifth");
  EXPECT_EQ(topics[1].votes[1], 2);
  const auto votes = VotesIn(dir);
  const std::tuple<int, int, std::string> want[] = {
      {1, 2, "Ann"}, {0, 1, "Ann"}, {3, 1, "Bob"}, {1, 2, "Cid"}, {0, 2, "Cid"}, {3, 2, "Ann"},
  };
  ASSERT_EQ(votes.size(), std::size(want));
  for (std::size_t i = 0; i < votes.size(); ++i) {
    EXPECT_EQ(votes[i].topicIndex, std::get<0>(want[i])) << i;
    EXPECT_EQ(votes[i].choiceNumber, std::get<1>(want[i])) << i;
    EXPECT_EQ(votes[i].voterName.View(), std::get<2>(want[i])) << i;
  }
}

TEST(DeleteTopic, OnlyTopicAndPartialRecords) {
  TempDir dir;
  // Trailing partial records go with the deletion, as whole records are copied.
  dir.Write("KIVOR1.DAT", TopicBytes("Only", "S", {"a"}, {2}, 2) + "partial");
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + VoteBytes(0, 1, "Bob") + "part");
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
  DeleteTopic(files, Dir(dir), 0);
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 0);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 0);
  EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
  // A record number outside the file changes nothing.
  DeleteTopic(files, Dir(dir), 0);
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 0);
}

// The deletion (or the recovery of one) stopped right after changing call
// `stopAt` of its files, in a child process: by SIGKILL, or _exit(42).
void ExpectStopped(int status, bool bySignal, int stopAt) {
  if (bySignal) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "call " << stopAt;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "call " << stopAt;
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the deletion never made call " << stopAt;
  }
}

int DeleteInChild(const std::string& dir, int topic, int stopAt, bool bySignal) {
  return RunInChild([&] {
    StopAtCall fs(stopAt, bySignal);
    DataFiles files;
    files.fileSystem = &fs;
    if (OpenDataFiles(files, dir, true) != SessionOpen::kOpened) return 1;
    DeleteTopic(files, dir, topic);
    return 0;
  });
}

// The changing calls of a whole deletion of `topic` from the files `before`.
std::vector<testsupport::FileCall> CallsOfDeletion(const Fixture& before, int topic) {
  TempDir dir;
  WriteFixture(dir, before);
  StopAtCall fs;
  DataFiles files;
  files.fileSystem = &fs;
  EXPECT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
  DeleteTopic(files, Dir(dir), topic);
  return fs.Calls();
}

TEST(DeleteTopic, StoppedAtAnyCallLeavesBeforeOrAfter) {
  const Fixture before = MakeFixture();
  const Fixture after = ExpectedAfter(before, 1);
  const auto calls = CallsOfDeletion(before, 1);
  const testsupport::RewriteMoments moments = testsupport::MomentsOf(calls);
  ASSERT_GT(moments.trailerWritten, 0);
  for (int k = 1; k <= static_cast<int>(calls.size()); ++k) {
    for (bool doorRecovers : {false, true}) {
      SCOPED_TRACE(testing::Message() << "call " << k << (doorRecovers ? " door" : " editor"));
      TempDir dir;
      WriteFixture(dir, before);
      const bool bySignal = k % 2 == 0;
      ExpectStopped(DeleteInChild(Dir(dir), 1, k, bySignal), bySignal, k);

      DataFiles files;
      ASSERT_EQ(OpenDataFiles(files, Dir(dir), !doorRecovers), SessionOpen::kOpened);
      EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
      const Fixture now = FilesIn(dir);
      // Once the trailer is written the deletion completes: a stopped process
      // leaves what it wrote to the kernel, so the trailer is there even
      // before it is durable.
      EXPECT_TRUE(now == (k < moments.trailerWritten ? before : after));
      EXPECT_EQ(files.topics.Count(), static_cast<std::int32_t>(now.topics.size() / 1572));
      // A door that recovered holds the files shared again: another door gets in.
      if (doorRecovers) {
        DataFiles other;
        EXPECT_EQ(OpenDataFiles(other, Dir(dir), false), SessionOpen::kOpened);
      }
    }
  }
}

TEST(DeleteTopic, RecoveryStoppedInTheMiddleIsRepeated) {
  const Fixture before = MakeFixture();
  const testsupport::RewriteMoments deletion = testsupport::MomentsOf(CallsOfDeletion(before, 0));
  ASSERT_GT(deletion.votesCut, 0);
  // Two directories alike: a deletion stopped once its votes are cut.
  TempDir dir, twin;
  for (TempDir* d : {&dir, &twin}) {
    WriteFixture(*d, before);
    ExpectStopped(DeleteInChild(Dir(*d), 0, deletion.votesCut, true), true, deletion.votesCut);
  }
  // The twin's recovery, whole, shows where a recovery overwrites the topics.
  StopAtCall counting;
  {
    DataFiles files;
    files.fileSystem = &counting;
    OpenDataFiles(files, Dir(twin), false);
  }
  const int topicsOverwritten = testsupport::MomentsOf(counting.Calls()).topicsOverwritten;
  ASSERT_GT(topicsOverwritten, 0);
  // The next opener is itself stopped half-way through applying the journal.
  int status = RunInChild([&] {
    StopAtCall fs(topicsOverwritten, false);
    DataFiles files;
    files.fileSystem = &fs;
    OpenDataFiles(files, Dir(dir), false);
    return 0;
  });
  ExpectStopped(status, false, topicsOverwritten);
  ASSERT_TRUE(dir.Exists("KIVOR.TMP"));

  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_TRUE(FilesIn(dir) == ExpectedAfter(before, 0));
  EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
}

TEST(DeleteTopic, DamagedJournalIsNeverApplied) {
  TempDir dir;
  const Fixture before = MakeFixture();
  WriteFixture(dir, before);
  const int complete = testsupport::MomentsOf(CallsOfDeletion(before, 2)).journalComplete;
  ASSERT_GT(complete, 0);
  ExpectStopped(DeleteInChild(Dir(dir), 2, complete, false), false, complete);
  // A complete journal with one byte of its records changed.
  std::string journal = dir.Read("KIVOR.TMP");
  ASSERT_GT(journal.size(), 64u);
  journal[3] ^= 0x01;
  dir.Write("KIVOR.TMP", journal);

  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
  EXPECT_TRUE(FilesIn(dir) == before);
  EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
}

TEST(DeleteTopic, DoorLeavesAJournalToTheSoleHolderOfTheFiles) {
  TempDir dir;
  const Fixture before = MakeFixture();
  WriteFixture(dir, before);
  DataFiles first;
  ASSERT_EQ(OpenDataFiles(first, Dir(dir), false), SessionOpen::kOpened);
  // A journal appears under a running door only through files copied in by
  // hand; a second door cannot recover it while the first one holds the files.
  dir.Write("KIVOR.TMP", "an interrupted journal");
  DataFiles second;
  EXPECT_EQ(OpenDataFiles(second, Dir(dir), false), SessionOpen::kLocked);
  EXPECT_TRUE(dir.Exists("KIVOR.TMP"));
  first.topics.Close();
  first.votes.Close();
  EXPECT_EQ(OpenDataFiles(second, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
  EXPECT_TRUE(FilesIn(dir) == before);
}

// A crash of the machine at any moment of a deletion (the synced writes kept,
// any subset of the others): the next program finds the files before or after.
TEST(DeleteTopic, EveryCrashStateRecoversToBeforeOrAfter) {
  TempDir work;
  WriteFixture(work, MakeFixture());
  const DirState before = testsupport::ReadDirState(work.Path());
  RecordingFileSystem fs(work.Path());
  {
    DataFiles files;
    files.fileSystem = &fs;
    ASSERT_EQ(OpenDataFiles(files, Dir(work), true), SessionOpen::kOpened);
    DeleteTopic(files, Dir(work), 1);
  }
  const std::string afterTopics = work.Read("KIVOR1.DAT"), afterVotes = work.Read("KIVOR2.DAT");
  TempDir probe;
  for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
    for (const DirState& state : fs.CrashStates(k, 64)) {
      testsupport::WriteDirState(probe.Path(), state);
      {
        DataFiles files;
        ASSERT_EQ(OpenDataFiles(files, Dir(probe), true), SessionOpen::kOpened);
      }
      const std::string topics = probe.Read("KIVOR1.DAT"), votes = probe.Read("KIVOR2.DAT");
      const bool wasBefore = topics == before.at("KIVOR1.DAT") && votes == before.at("KIVOR2.DAT");
      const bool wasAfter = topics == afterTopics && votes == afterVotes;
      ASSERT_TRUE(wasBefore || wasAfter) << "crash after event " << k;
      EXPECT_FALSE(probe.Exists("KIVOR.TMP"));
    }
  }
}

}  // namespace
