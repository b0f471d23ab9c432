// What a door session keeps of the vote file: later looks and votes read only
// what was appended, yet see every other node's vote and change, never read a
// change that is still running, and read the whole file again when it was
// changed by other means.
#include "votedata/caller_votes.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/system_file_calls.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"

namespace {

using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

TEST(CallerVotes, EachVoteSeesWhatTheSameCallerDidOnAnotherNode) {
  TempDir dir;
  dir.Write("KIVOR1.DAT", TopicBytes("Colour?", "S", {"red", "green", "blue"}, {0, 1, 0}, 1) +
                              TopicBytes("Tea?", "S", {"yes", "no"}, {0, 0}, 0));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 2, "Bob"));
  DataFiles a, b;  // two nodes, one caller
  ASSERT_EQ(OpenDataFiles(a, Dir(dir), false), SessionOpen::kOpened);
  ASSERT_EQ(OpenDataFiles(b, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_TRUE(TopicsVotedBy(a, "Ann").none());
  EXPECT_TRUE(TopicsVotedBy(b, "Ann").none());

  // A vote appended on b is a change on a, not a second vote.
  ASSERT_EQ(StoreVote(b, 0, 1, "", "Ann"), StoreResult::kStored);
  EXPECT_TRUE(TopicsVotedBy(a, "Ann").test(0));
  VoteRecord seen{};
  EXPECT_EQ(FindVote(a, 0, "Ann", &seen), 1);
  EXPECT_EQ(seen.choiceNumber, 1);
  ASSERT_EQ(StoreVote(a, 0, 2, "", "Ann"), StoreResult::kStored);
  EXPECT_EQ(VotesIn(dir).size(), 2u);

  // b's own record was changed on a: its vote moves the count from there.
  ASSERT_EQ(StoreVote(b, 0, 3, "", "Ann"), StoreResult::kStored);
  EXPECT_EQ(TopicsIn(dir)[0].votes[1], 1);  // Bob's alone
  EXPECT_EQ(TopicsIn(dir)[0].votes[2], 1);
  ASSERT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));

  // A vote that a appends and b votes over before it has looked again.
  ASSERT_EQ(StoreVote(a, 1, 0, "maybe", "Ann"), StoreResult::kStored);
  ASSERT_EQ(StoreVote(a, 1, 1, "", "Ann"), StoreResult::kStored);
  ASSERT_EQ(StoreVote(b, 1, 3, "", "Ann"), StoreResult::kStored);
  EXPECT_EQ(VotesIn(dir).size(), 3u);
  EXPECT_EQ(FindVote(a, 1, "Ann", &seen), 2);
  EXPECT_EQ(seen.choiceNumber, 3);
  EXPECT_EQ(TopicsVotedBy(a, "Ann").to_string().substr(254), "11");
  EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
}

// The system's file calls, where the writer's `stopAt`-th change of a file
// (a write, a length change, a sync) waits until the test lets it go on: a
// writer stopped at that step of its change, still holding the update lock.
class StoppingFileSystem final : public testsupport::SystemFileCalls {
 public:
  explicit StoppingFileSystem(int stopAt) : stopAt_(stopAt) {}
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override {
    Step();
    return SystemFileCalls::PWrite(fd, buf, size, offset);
  }
  int Truncate(int fd, off_t length) override {
    Step();
    return SystemFileCalls::Truncate(fd, length);
  }
  int Sync(int fd) override {
    Step();
    return SystemFileCalls::Sync(fd);
  }

  void Arm() { armed_ = true; }
  int steps = 0;
  int stopped[2] = {-1, -1};  // the writer writes a byte here when it stops
  int goOn[2] = {-1, -1};     // and waits for one here

 private:
  void Step() {
    if (!armed_ || ++steps != stopAt_) return;
    char c = 's';
    EXPECT_EQ(write(stopped[1], &c, 1), 1);
    EXPECT_EQ(read(goOn[0], &c, 1), 1);
  }
  int stopAt_;
  bool armed_ = false;
};

// What a reader's view of the files holds: every topic record and every
// vote record, read as a door reads them.
std::string ViewOf(const DataFiles& files) {
  std::string view;
  auto add = [&view](const RecordFile& file) {
    const std::int32_t n = file.Count();
    std::string block(static_cast<std::size_t>(n) * file.RecordSize(), '\0');
    EXPECT_EQ(file.ReadBlock(0, n, block.data()), n);
    view += block + "|";
  };
  add(files.topics);
  add(files.votes);
  return view;
}

// A writer stopped at every step of a change (a new vote, a changed vote, a
// new topic), holding the update lock: another node reads the files without
// waiting and sees them exactly as before the change until it is stored, and
// as after it once it is; a node that starts meanwhile opens them without
// waiting too. Ann's first look sees her vote only once it is stored.
TEST(CallerVotes, AWriterStoppedAtAnyStepIsNeverWaitedForNorHalfRead) {
  struct Change {
    const char* what;
    std::function<bool(DataFiles&)> run;
  };
  const Change changes[] = {
      {"new vote",
       [](DataFiles& f) { return StoreVote(f, 0, 2, "", "Ann") == StoreResult::kStored; }},
      {"changed vote",
       [](DataFiles& f) { return StoreVote(f, 0, 1, "", "Bob") == StoreResult::kStored; }},
      {"own choice",
       [](DataFiles& f) { return StoreVote(f, 0, 0, "cocoa", "Ann") == StoreResult::kStored; }},
      {"new topic",
       [](DataFiles& f) {
         return AppendTopic(f, MakeTopic("Cake?", "Ann", {"yes", "no"})) == AppendResult::kAppended;
       }},
  };
  for (const Change& change : changes) {
    int steps = 1;  // the steps of the change, known after the first run
    for (int stopAt = 1; stopAt <= steps; ++stopAt) {
      SCOPED_TRACE(testing::Message() << change.what << ", stopped at step " << stopAt);
      TempDir dir;
      dir.Write("KIVOR1.DAT", TopicBytes("Tea?", "S", {"yes", "no"}, {0, 1}, 1));
      dir.Write("KIVOR2.DAT", VoteBytes(0, 2, "Bob"));
      StoppingFileSystem fs(stopAt);
      ASSERT_EQ(pipe(fs.stopped), 0);
      ASSERT_EQ(pipe(fs.goOn), 0);
      DataFiles writer, reader;
      writer.fileSystem = &fs;
      ASSERT_EQ(OpenDataFiles(writer, Dir(dir), false), SessionOpen::kOpened);
      // An earlier change, done: the journal has a record before this one.
      ASSERT_EQ(StoreVote(writer, 0, 2, "", "Cid"), StoreResult::kStored);
      ASSERT_EQ(OpenDataFiles(reader, Dir(dir), false), SessionOpen::kOpened);
      const std::string before = ViewOf(reader);
      const bool annBefore = FindVote(reader, 0, "Ann").has_value();
      fs.Arm();
      bool stored = false;
      std::thread node([&] { stored = change.run(writer); });
      pollfd p{fs.stopped[0], POLLIN, 0};
      const bool stopped = poll(&p, 1, 10000) == 1;
      std::string during, started;
      bool annDuring = false;
      if (stopped) {
        char c;
        EXPECT_EQ(read(fs.stopped[0], &c, 1), 1);
        during = ViewOf(reader);
        annDuring = TopicsVotedBy(reader, "Ann").test(0);
        DataFiles late;
        EXPECT_EQ(OpenDataFiles(late, Dir(dir), false), SessionOpen::kOpened);
        started = ViewOf(late);
        EXPECT_EQ(write(fs.goOn[1], "g", 1), 1);
      }
      node.join();
      for (int fd : {fs.stopped[0], fs.stopped[1], fs.goOn[0], fs.goOn[1]}) close(fd);
      steps = fs.steps;
      ASSERT_TRUE(stopped);
      ASSERT_TRUE(stored);
      const std::string after = ViewOf(reader);
      ASSERT_NE(after, before);
      EXPECT_TRUE(during == before || during == after);
      EXPECT_EQ(started, during);
      // Once the change shows, it stays (it was stored before it showed).
      if (during == after) {
        EXPECT_EQ(ViewOf(reader), after);
      }
      if (std::string(change.what) == "new vote" || std::string(change.what) == "own choice") {
        EXPECT_FALSE(annBefore);
        EXPECT_EQ(annDuring, during == after);
      }
      EXPECT_TRUE(InvariantsHold(TopicsIn(dir), VotesIn(dir)));
    }
  }
}

// The caller's first vote record on each of the first `topics` topics, read
// from the file itself.
std::vector<std::optional<std::int32_t>> VotesOf(const TempDir& dir, const std::string& name,
                                                 int topics) {
  std::vector<std::optional<std::int32_t>> found(static_cast<std::size_t>(topics));
  const auto votes = VotesIn(dir);
  for (std::size_t n = 0; n < votes.size(); ++n) {
    auto& first = found[votes[n].topicIndex];
    if (!first && votes[n].voterName.View() == name) first = static_cast<std::int32_t>(n);
  }
  return found;
}

TEST(CallerVotes, AFileChangedByOtherMeansIsReadAgainWhole) {
  const std::string topics = TopicBytes("None?", "S", {"x", "y"}, {0, 0}, 0) +
                             TopicBytes("One?", "S", {"x", "y"}, {1, 1}, 2) +
                             TopicBytes("Two?", "S", {"x", "y"}, {1, 1}, 2);
  const std::string cid = VoteBytes(2, 1, "Cid"), ann1 = VoteBytes(1, 1, "Ann"),
                    bob = VoteBytes(1, 2, "Bob"), ann2 = VoteBytes(2, 2, "Ann");
  struct Case {
    const char* what;
    void (*change)(const TempDir& dir, DataFiles& files, const std::string& moved);
  };
  const Case cases[] = {
      {"cut shorter",
       [](const TempDir& dir, DataFiles&, const std::string&) {
         dir.Write("KIVOR2.DAT", dir.Read("KIVOR2.DAT").substr(0, 2 * kVoteRecordSize));
       }},
      {"records moved, same length",
       [](const TempDir& dir, DataFiles&, const std::string& moved) {
         dir.Write("KIVOR2.DAT", moved);
       }},
      {"a topic deleted, no vote removed",
       [](const TempDir& dir, DataFiles& files, const std::string&) {
         DeleteTopic(files, Dir(dir), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("KIVOR1.DAT", topics);
    dir.Write("KIVOR2.DAT", cid + ann1 + bob + ann2);
    DataFiles files;  // held alone, as a deletion needs
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
    EXPECT_EQ(TopicsVotedBy(files, "Ann").to_string().substr(253), "110");
    ASSERT_EQ(FindVote(files, 1, "Ann"), 1);

    c.change(dir, files, cid + bob + ann1 + ann2);
    const auto truth = VotesOf(dir, "Ann", 3);
    std::string marks;
    for (int t = 2; t >= 0; --t) marks += truth[static_cast<std::size_t>(t)] ? '1' : '0';
    EXPECT_EQ(TopicsVotedBy(files, "Ann").to_string().substr(253), marks);
    for (int t = 0; t < 3; ++t)
      EXPECT_EQ(FindVote(files, t, "Ann"), truth[static_cast<std::size_t>(t)]) << t;
  }
}

}  // namespace
