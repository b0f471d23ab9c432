// Every change a door makes to the data files (a vote, a changed vote, an own
// choice, a new topic), stopped by a crash at any moment
// (the synced writes kept, any subset of the others), is found by the next
// program that opens the files either not done or done, never torn. A write
// or sync that fails leaves the files as before and says so; a count never
// wraps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/program.h"
#include "tests/support/crash_files.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"

namespace {

using testsupport::DirState;
using testsupport::RecordingFileSystem;
using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

// The whole records of both data files.
struct Records {
  std::string topics, votes;
  bool operator==(const Records&) const = default;
};

std::string Whole(const std::string& bytes, std::size_t size) {
  return bytes.substr(0, bytes.size() / size * size);
}

Records RecordsIn(const std::string& topicBytes, const std::string& voteBytes) {
  return {Whole(topicBytes, kTopicRecordSize), Whole(voteBytes, kVoteRecordSize)};
}

Records RecordsIn(const TempDir& dir) {
  return RecordsIn(dir.Read("KIVOR1.DAT"), dir.Read("KIVOR2.DAT"));
}

// Two topics; Ann has voted on the first.
void WriteFixture(const TempDir& dir) {
  dir.Write("KIVOR1.DAT", TopicBytes("Pets?", "Sysop", {"cat", "dog", "fish"}, {1, 1, 0}, 2) +
                              TopicBytes("Tea?", "Sysop", {"yes", "no"}, {0, 1}, 1));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + VoteBytes(1, 2, "Cid") + VoteBytes(0, 2, "Cid"));
}

struct Operation {
  const char* name;
  std::function<bool(DataFiles&)> run;  // true when stored
};

const Operation kOperations[] = {
    {"new vote",
     [](DataFiles& f) { return StoreVote(f, 0, 3, "", "Bob") == StoreResult::kStored; }},
    {"changed vote",
     [](DataFiles& f) { return StoreVote(f, 0, 2, "", "Ann") == StoreResult::kStored; }},
    {"own choice",
     [](DataFiles& f) { return StoreVote(f, 1, 0, "maybe", "Bob") == StoreResult::kStored; }},
    {"changed to an own choice",
     [](DataFiles& f) { return StoreVote(f, 0, 0, "bird", "Ann") == StoreResult::kStored; }},
    {"new topic",
     [](DataFiles& f) {
       return AppendTopic(f, MakeTopic("Cake?", "Bob", {"yes", "no"})) == AppendResult::kAppended;
     }},
};

// The journal's last change still marked as one to finish.
bool JournalPending(const TempDir& dir) {
  DataFiles f;
  if (f.topics.Open(dir.File("KIVOR1.DAT"), false) != OpenResult::kOpened ||
      f.votes.Open(dir.File("KIVOR2.DAT"), false) != OpenResult::kOpened ||
      !f.journal.Open(dir.File("KIVOR.JNL"), O_RDONLY))
    return false;
  UpdateJournalRecord record;
  return FindInterruptedUpdate(Journalled(f), &record);
}

// Each operation follows an earlier change (Cid's new vote on the second
// topic) whose data writes are not yet durable either: a machine that stops
// may lose them, and the journal brings them back. A change told to its
// caller as stored is there in every later state.
TEST(CrashSafety, EveryCrashStateOfAChangeRecoversToBeforeOrAfter) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir work;
    WriteFixture(work);
    const Records before = RecordsIn(work);
    RecordingFileSystem fs(work.Path());
    Records between;
    std::size_t betweenEvents = 0, syncs = 0;
    {
      DataFiles files;
      files.fileSystem = &fs;
      ASSERT_EQ(OpenDataFiles(files, Dir(work), false), SessionOpen::kOpened);
      ASSERT_EQ(StoreVote(files, 1, 1, "", "Dee"), StoreResult::kStored);
      between = RecordsIn(work);
      betweenEvents = fs.EventCount();
      const int firstSync = fs.Calls(RecordingFileSystem::Call::kSync);
      ASSERT_TRUE(op.run(files));
      syncs = static_cast<std::size_t>(fs.Calls(RecordingFileSystem::Call::kSync) - firstSync);
    }
    // One durable sync per change.
    EXPECT_EQ(syncs, 1u);
    const Records after = RecordsIn(work);
    ASSERT_NE(after, between);
    ASSERT_TRUE(InvariantsHold(TopicsIn(work), VotesIn(work)));

    TempDir probe;
    testsupport::UnsyncedFileSystem unsynced;
    int states = 0, sawAfter = 0;
    for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
      for (const DirState& state : fs.CrashStates(k)) {
        testsupport::WriteDirState(probe.Path(), state);
        // Each is a state a machine that stopped may leave, found at its
        // next start. (What a killed program leaves within one boot is the
        // stopped writers' test's.)
        AsAfterARestart(probe.Path());
        {
          // The next door to start finishes or forgets the change.
          testing::internal::CaptureStderr();
          DataFiles files;
          files.fileSystem = &unsynced;
          EXPECT_EQ(OpenDataFiles(files, Dir(probe), false), SessionOpen::kOpened);
          UpdateJournalRecord left;
          EXPECT_FALSE(FindInterruptedUpdate(Journalled(files), &left));
          testing::internal::GetCapturedStderr();
        }
        const Records now = RecordsIn(probe);
        if (k >= betweenEvents)
          ASSERT_TRUE(now == between || now == after) << "crash after event " << k;
        else
          ASSERT_TRUE(now == before || now == between) << "crash after event " << k;
        ++states;
        sawAfter += now == after;
      }
    }
    // The last states are the change done.
    EXPECT_GT(sawAfter, 0);
    EXPECT_GT(states, 100);
  }
}

// Whether the journal comes from before the machine last started: never for
// an empty journal or one written in this boot; always for a header naming
// another boot or torn. Within one boot a journal whose changes are all done
// is never replayed, so data files put back from a backup stay as they are.
TEST(CrashSafety, OnlyAJournalFromAnotherBootIsReplayed) {
  TempDir dir;
  WriteFixture(dir);
  {
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    EXPECT_FALSE(JournalFromAnotherBoot(files.journal, files.bootId));
    ASSERT_EQ(StoreVote(files, 0, 3, "", "Bob"), StoreResult::kStored);
    EXPECT_FALSE(JournalFromAnotherBoot(files.journal, files.bootId));
    EXPECT_TRUE(JournalFromAnotherBoot(files.journal, "another boot"));
  }
  // The data files put back as they were before Bob's vote: the same boot
  // leaves them so.
  WriteFixture(dir);
  const Records restored = RecordsIn(dir);
  {
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  }
  EXPECT_EQ(RecordsIn(dir), restored);
  // A torn header: after a restart the ring is written again, Bob's vote with it.
  AsAfterARestart(dir.Path());
  {
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    EXPECT_FALSE(JournalFromAnotherBoot(files.journal, files.bootId));
  }
  EXPECT_NE(RecordsIn(dir), restored);
  EXPECT_EQ(TopicsIn(dir)[0].votes[2], 1);
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

TEST(CrashSafety, AFailedWriteOrSyncLeavesTheFilesAsBeforeAndSaysWhy) {
  struct Fault {
    RecordingFileSystem::Call call;
    int err;
    std::size_t partial;
  };
  const Fault faults[] = {{RecordingFileSystem::Call::kWrite, ENOSPC, 1},
                          {RecordingFileSystem::Call::kSync, EIO, 0}};
  for (const Operation& op : kOperations) {
    for (const Fault& fault : faults) {
      // How many calls of the kind the change makes.
      int calls;
      {
        TempDir dir;
        WriteFixture(dir);
        RecordingFileSystem fs(dir.Path());
        DataFiles files;
        files.fileSystem = &fs;
        ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
        const int first = fs.Calls(fault.call);
        ASSERT_TRUE(op.run(files));
        calls = fs.Calls(fault.call) - first;
      }
      ASSERT_GT(calls, 0);
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message()
                     << op.name << ", " << std::strerror(fault.err) << " at call " << n);
        TempDir dir;
        WriteFixture(dir);
        const Records before = RecordsIn(dir);
        RecordingFileSystem fs(dir.Path());
        DataFiles files;
        files.fileSystem = &fs;
        ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
        fs.FailAt(fault.call, n, fault.err, fault.partial);
        testing::internal::CaptureStderr();
        const bool stored = op.run(files);
        const std::string said = testing::internal::GetCapturedStderr();
        const Records now = RecordsIn(dir);
        if (stored) {
          // Only the journal's own bookkeeping may fail without the change
          // failing: the sync's claim (the sync then holds the update lock)
          // and the done mark after the change is durable.
          EXPECT_TRUE(n == calls || said.find("holding the update lock") != std::string::npos)
              << said;
          EXPECT_NE(now, before);
        } else {
          EXPECT_EQ(now, before);
          EXPECT_NE(said.find(std::strerror(fault.err)), std::string::npos) << said;
          EXPECT_NE(said.find("KIVOR"), std::string::npos) << said;
        }
        EXPECT_FALSE(JournalPending(dir) && !stored);
        // The next program finds the files whole and as the caller was told.
        files.topics.Close();
        files.votes.Close();
        files.journal.Close();
        DataFiles again;
        ASSERT_EQ(OpenDataFiles(again, Dir(dir), false), SessionOpen::kOpened);
        EXPECT_EQ(RecordsIn(dir), now);
        EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
      }
    }
  }
}

// The system's file calls, with a SIGTERM arriving at every write and looked
// at there at once, as a console write in the middle of a change would.
class SigtermAtEveryWrite final : public testsupport::SystemFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override {
    platform::OnSignal(SIGTERM);
    platform::CheckBreak();
    return SystemFileCalls::PWrite(fd, buf, size, offset);
  }
};

// A SIGTERM (or Ctrl-Break) during a change is acted on after it: the change
// is stored whole, and the program ends at the next look.
TEST(CrashSafety, NoBreakInTheMiddleOfAChange) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    WriteFixture(dir);
    testsupport::ObserveProgramEnd observe;
    SigtermAtEveryWrite fs;
    DataFiles files;
    files.fileSystem = &fs;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    bool stored = false;
    try {
      stored = op.run(files);
    } catch (const testsupport::ProgramEnded&) {
      ADD_FAILURE() << "the program ended in the middle of the change";
    }
    EXPECT_TRUE(stored);
    EXPECT_FALSE(JournalPending(dir));
    EXPECT_PROGRAM_END(platform::CheckBreak(), 255);
  }
}

TEST(CountsNeverWrap, AVoteThatWouldPassTheTopIsRefusedAndNothingChanges) {
  constexpr int kTop = std::numeric_limits<std::int16_t>::max();
  struct Case {
    const char* what;
    std::vector<int> counts;
    int total;
    int choice;
    StoreResult want;
  };
  const Case cases[] = {
      {"a full choice", {kTop, 0}, kTop, 1, StoreResult::kCountFull},
      {"a full total", {kTop - 5, 5}, kTop, 2, StoreResult::kCountFull},
      {"one below the top", {kTop - 1, 0}, kTop - 1, 1, StoreResult::kStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The counts stand for votes that are not in this small vote file.
    dir.Write("KIVOR1.DAT", TopicBytes("Big?", "Sysop", {"a", "b"}, c.counts, c.total));
    dir.Write("KIVOR2.DAT", "");
    const Records before = RecordsIn(dir);
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StoreVote(files, 0, c.choice, "", "Bob"), c.want);
    const std::string said = testing::internal::GetCapturedStderr();
    const auto topics = TopicsIn(dir);
    if (c.want == StoreResult::kCountFull) {
      EXPECT_EQ(RecordsIn(dir), before);
      EXPECT_NE(said.find("cannot count more votes"), std::string::npos) << said;
    } else {
      EXPECT_EQ(topics[0].votes[0], kTop);
      EXPECT_EQ(topics[0].totalVotes, kTop);
    }
  }
}

}  // namespace
