// What a door session keeps of the vote file: later looks and votes read only
// what was appended, yet see every other node's vote and change, never read a
// change that is still running, and read the whole file again when it was
// changed by other means.
#include "votedata/caller_votes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bitset>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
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

TEST(CallerVotes, AChangeStillRunningIsNotRead) {
  // Another node appends the caller's vote under the update lock and then
  // undoes it (its sync failed), and the next change appends another
  // caller's vote in its place: a look meanwhile must see neither half.
  TempDir dir;
  dir.Write("KIVOR1.DAT", TopicBytes("Tea?", "S", {"yes", "no"}, {1, 0}, 1));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Bob"));
  DataFiles session, other;
  ASSERT_EQ(OpenDataFiles(session, Dir(dir), false), SessionOpen::kOpened);
  ASSERT_EQ(OpenDataFiles(other, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_TRUE(TopicsVotedBy(session, "Ann").none());

  int appended[2];
  ASSERT_EQ(pipe(appended), 0);
  std::thread node([&] {
    UpdateLock lock(other);
    VoteRecord ann{};
    ann.topicIndex = 0;
    ann.choiceNumber = 1;
    ann.voterName.Assign("Ann");
    other.votes.Put(1, &ann);
    const char note = 'a';
    EXPECT_EQ(write(appended[1], &note, 1), 1);
    usleep(200'000);
    other.votes.Truncate(1);
    VoteRecord cid = ann;
    cid.voterName.Assign("Cid");
    other.votes.Put(1, &cid);
  });
  char note;
  ASSERT_EQ(read(appended[0], &note, 1), 1);
  const std::bitset<kMaxVotableTopics> voted = TopicsVotedBy(session, "Ann");
  node.join();
  close(appended[0]);
  close(appended[1]);
  EXPECT_TRUE(voted.none());
  EXPECT_TRUE(TopicsVotedBy(session, "Ann").none());
  EXPECT_FALSE(FindVote(session, 0, "Ann").has_value());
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
