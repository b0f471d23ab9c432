// The ballot rules of each topic (KIVOR3.DAT): the rules themselves, the
// record's file form, a board without the file, and the file kept in step
// with KIVOR1.DAT through rule changes, new topics and deletions, each of
// them old or new in every state a crash could leave.
#include "votedata/topic_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/crash_files.h"
#include "tests/support/temp_dir.h"
#include "tests/votedata/vote_files.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"
#include "votedata/topic_change.h"

namespace {

using testsupport::DirState;
using testsupport::RecordingFileSystem;
using testsupport::TempDir;
using namespace votetest;
using namespace votedata;

constexpr std::int64_t kNoon = 29'000'000;  // a UTC minute in 2025

TEST(TopicRules, WhenATopicIsClosed) {
  struct Case {
    bool closed;
    std::int64_t closesAt;
    std::int64_t now;
    bool expected;
  };
  const Case cases[] = {
      {false, 0, kNoon, false},          // open for good
      {true, 0, kNoon, true},            // closed by the sysop
      {false, kNoon + 1, kNoon, false},  // before its closing minute
      {false, kNoon, kNoon, true},       // at it
      {false, kNoon - 60, kNoon, true},  // past it
      {true, kNoon + 60, kNoon, true},   // closed before its time
  };
  for (const Case& c : cases) {
    TopicRules rules;
    rules.closed = c.closed;
    rules.closesAt = c.closesAt;
    EXPECT_EQ(IsClosed(rules, c.now), c.expected) << c.closed << " " << c.closesAt;
  }
}

TEST(TopicRules, WhoSeesTheResultsAndWhoMayAddAChoice) {
  struct Case {
    ResultsShown shown;
    bool closed, voted, expected;
  };
  const Case cases[] = {
      {ResultsShown::kAlways, false, false, true},  {ResultsShown::kAlways, true, false, true},
      {ResultsShown::kVoted, false, false, false},  {ResultsShown::kVoted, false, true, true},
      {ResultsShown::kVoted, true, false, true},    {ResultsShown::kClosed, false, true, false},
      {ResultsShown::kClosed, false, false, false}, {ResultsShown::kClosed, true, false, true},
  };
  for (const Case& c : cases) {
    TopicRules rules;
    rules.resultsShown = c.shown;
    rules.closesAt = c.closed ? kNoon : 0;  // closed by its time
    EXPECT_EQ(MayShowResults(rules, kNoon, c.voted), c.expected)
        << static_cast<int>(c.shown) << " closed " << c.closed << " voted " << c.voted;
  }
  TopicRules rules;
  EXPECT_TRUE(MayAddOwnChoice(rules, kNoon));
  rules.ownChoices = false;
  EXPECT_FALSE(MayAddOwnChoice(rules, kNoon));
  rules.ownChoices = true;
  rules.closed = true;
  EXPECT_FALSE(MayAddOwnChoice(rules, kNoon));

  BallotSettings settings;
  EXPECT_TRUE(MayVote(settings, 0));
  EXPECT_TRUE(MayAddTopics(settings, 0));
  settings.voteLevel = 10;
  settings.addTopicsLevel = 50;
  EXPECT_FALSE(MayVote(settings, 9));
  EXPECT_TRUE(MayVote(settings, 10));
  EXPECT_FALSE(MayAddTopics(settings, 49));
  EXPECT_TRUE(MayAddTopics(settings, 255));
}

// The file form, byte by byte; a value nobody knows reads as its default.
TEST(TopicRules, RecordFormAndUnknownValues) {
  TopicRules rules;
  rules.closed = true;
  rules.resultsShown = ResultsShown::kVoted;
  rules.ownChoices = false;
  rules.closesAt = 0x01020304;
  const TopicRulesRecord record = RecordOf(rules);
  std::string bytes(32, '\0');
  std::memcpy(bytes.data(), &record, 32);
  EXPECT_EQ(bytes, std::string("\x01\x01\x01\x00\x04\x03\x02\x01", 8) + std::string(24, '\0'));
  EXPECT_TRUE(IsKnownRecord(record));
  EXPECT_EQ(RulesOf(record), rules);
  EXPECT_EQ(RulesOf(TopicRulesRecord{}), TopicRules{});

  for (std::size_t at : {0u, 1u, 2u, 3u, 7u, 20u}) {
    TopicRulesRecord odd{};
    reinterpret_cast<std::uint8_t*>(&odd)[at] = 0x80;  // closesAt negative for at 7
    EXPECT_FALSE(IsKnownRecord(odd)) << at;
    EXPECT_EQ(RulesOf(odd), TopicRules{}) << at;
  }
}

void WriteFixture(const TempDir& dir) {
  dir.Write("KIVOR1.DAT", TopicBytes("Pets?", "Sysop", {"cat", "dog"}, {1, 0}, 1) +
                              TopicBytes("Tea?", "Sysop", {"yes", "no"}, {0, 1}, 1) +
                              TopicBytes("Cake?", "Sysop", {"yes", "no"}, {0, 0}, 0));
  dir.Write("KIVOR2.DAT", VoteBytes(0, 1, "Ann") + VoteBytes(1, 2, "Cid"));
}

ChangeResult Close(const DataFiles& files, std::int32_t topic) {
  return ApplyTopicChange(files, topic, [](TopicRecord&, TopicRules& r) {
    r.closed = true;
    return true;
  });
}

TEST(TopicRulesFile, ABoardWithoutTheFileAndTheFirstChange) {
  TempDir dir;
  WriteFixture(dir);
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_EQ(ReadTopicRules(files, 1), TopicRules{});
  EXPECT_EQ(ReadAllTopicRules(files, 3), std::vector<TopicRules>(3));
  // A new topic with the default rules needs no file.
  ASSERT_EQ(AppendTopic(files, MakeTopic("Pie?", "Bob", {"a", "b"})), AppendResult::kAppended);
  EXPECT_FALSE(dir.Exists("KIVOR3.DAT"));

  // The first change writes one record per topic.
  EXPECT_EQ(Close(files, 1), ChangeResult::kChanged);
  EXPECT_EQ(dir.Read("KIVOR3.DAT").size(), 4u * 32);
  EXPECT_TRUE(ReadTopicRules(files, 1).closed);
  EXPECT_FALSE(ReadTopicRules(files, 0).closed);
  EXPECT_EQ(Close(files, 1), ChangeResult::kUnchanged);
  EXPECT_EQ(Close(files, 4), ChangeResult::kNoSuchTopic);

  // A new topic now appends its record, with the rules it is given.
  TopicRules hidden;
  hidden.resultsShown = ResultsShown::kClosed;
  ASSERT_EQ(AppendTopic(files, MakeTopic("Jam?", "Bob", {"a"}), nullptr, hidden),
            AppendResult::kAppended);
  EXPECT_EQ(dir.Read("KIVOR3.DAT").size(), 5u * 32);
  EXPECT_EQ(ReadTopicRules(files, 4), hidden);

  // A short file (records missing at its end) reads as the defaults, and a
  // change past its end fills the gap with them.
  dir.Write("KIVOR3.DAT", dir.Read("KIVOR3.DAT").substr(0, 2 * 32 + 5));
  EXPECT_EQ(ReadTopicRules(files, 4), TopicRules{});
  EXPECT_EQ(Close(files, 3), ChangeResult::kChanged);
  EXPECT_EQ(dir.Read("KIVOR3.DAT").size(), 4u * 32);
  const auto all = ReadAllTopicRules(files, 5);
  EXPECT_TRUE(all[1].closed);
  EXPECT_FALSE(all[2].closed);
  EXPECT_TRUE(all[3].closed);
}

TEST(TopicRulesFile, ATitleChangeIsAJournalledChangeOfTheTopicRecord) {
  TempDir dir;
  WriteFixture(dir);
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
  EXPECT_EQ(ApplyTopicChange(files, 2,
                             [](TopicRecord& t, TopicRules&) {
                               t.title.Assign("Cake or pie?");
                               return true;
                             }),
            ChangeResult::kChanged);
  EXPECT_EQ(TopicsIn(dir)[2].title.View(), "Cake or pie?");
  EXPECT_EQ(TopicsIn(dir)[0].title.View(), "Pets?");
  EXPECT_FALSE(dir.Exists("KIVOR3.DAT"));
  EXPECT_EQ(ApplyTopicChange(files, 2, [](TopicRecord&, TopicRules&) { return false; }),
            ChangeResult::kRefused);
}

// A deletion moves the later topics' rules down with them.
TEST(TopicRulesFile, ADeletionKeepsTheRulesInStep) {
  TempDir dir;
  WriteFixture(dir);
  {
    DataFiles files;
    ASSERT_EQ(OpenDataFiles(files, Dir(dir), false), SessionOpen::kOpened);
    ASSERT_EQ(Close(files, 2), ChangeResult::kChanged);
  }
  DataFiles files;
  ASSERT_EQ(OpenDataFiles(files, Dir(dir), true), SessionOpen::kOpened);
  DeleteTopic(files, Dir(dir), 0);
  EXPECT_EQ(dir.Read("KIVOR3.DAT").size(), 2u * 32);
  EXPECT_FALSE(ReadTopicRules(files, 0).closed);
  EXPECT_TRUE(ReadTopicRules(files, 1).closed);
  EXPECT_EQ(TopicsIn(dir)[1].title.View(), "Cake?");
}

struct Change {
  const char* name;
  bool rulesFirst;  // a rule change made before the recorded one (the file exists)
  std::function<void(DataFiles&, const std::string&)> run;
};

// Every state a crash could leave, after the next program opened the files:
// all three files as before the change, or all as after it.
TEST(TopicRulesFile, EveryCrashStateIsOldOrNew) {
  const Change changes[] = {
      {"the first rule change", false, [](DataFiles& f, const std::string&) { Close(f, 1); }},
      {"a rule change in place", true, [](DataFiles& f, const std::string&) { Close(f, 0); }},
      {"a title change", true,
       [](DataFiles& f, const std::string&) {
         ApplyTopicChange(f, 0, [](TopicRecord& t, TopicRules&) {
           t.title.Assign("Cats?");
           return true;
         });
       }},
      {"a new topic", true,
       [](DataFiles& f, const std::string&) {
         AppendTopic(f, MakeTopic("Pie?", "Bob", {"a", "b"}));
       }},
      {"a deletion", true,
       [](DataFiles& f, const std::string& dir) {
         ASSERT_TRUE(TakeSessionLock(f, platform::LockKind::kExclusive));
         DeleteTopic(f, dir, 1);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir work;
    WriteFixture(work);
    if (change.rulesFirst) {
      DataFiles files;
      ASSERT_EQ(OpenDataFiles(files, Dir(work), false), SessionOpen::kOpened);
      ASSERT_EQ(ApplyTopicChange(files, 2,
                                 [](TopicRecord&, TopicRules& r) {
                                   r.resultsShown = ResultsShown::kVoted;
                                   return true;
                                 }),
                ChangeResult::kChanged);
    }
    auto three = [](const TempDir& d) {
      // The rules as readers see them, with the records of both files.
      DataFiles files;
      EXPECT_EQ(OpenDataFiles(files, Dir(d), false), SessionOpen::kOpened);
      std::string state = d.Read("KIVOR1.DAT") + "|" + d.Read("KIVOR2.DAT") + "|";
      for (const TopicRules& r : ReadAllTopicRules(files, files.topics.Count()))
        state += std::to_string(r.closed) + std::to_string(static_cast<int>(r.resultsShown));
      return state;
    };
    const std::string before = three(work);
    RecordingFileSystem fs(work.Path());
    {
      DataFiles files;
      files.fileSystem = &fs;
      ASSERT_EQ(OpenDataFiles(files, Dir(work), false), SessionOpen::kOpened);
      change.run(files, Dir(work));
    }
    const std::string after = three(work);
    ASSERT_NE(before, after);
    TempDir probe;
    int sawAfter = 0;
    for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
      for (const DirState& state : fs.CrashStates(k, 64)) {
        testsupport::WriteDirState(probe.Path(), state);
        AsAfterARestart(probe.Path());  // a crash is a restart of the machine
        testing::internal::CaptureStderr();
        const std::string now = three(probe);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(now == before || now == after) << "crash after event " << k;
        sawAfter += now == after;
      }
    }
    EXPECT_GT(sawAfter, 0);
  }
}

}  // namespace
