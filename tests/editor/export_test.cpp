// The statistics file KIVOR.TXT, written from data files built for each case.
#include "editor/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"
#include "text/text.h"

namespace {

using edtest::Topic;
using edtest::Vote;
using votedata::TopicRecord;
using votedata::VoteRecord;

// Exports the data files of `dir` to its KIVOR.TXT and returns the file.
std::string Export(const testsupport::TempDir& dir, std::size_t window = editor::kNameWindowBytes) {
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT; a failed
  // open is reported and the export still runs.
  votedata::DataFiles files;
  EXPECT_EQ(files.topics.Open(dir.File("KIVOR1.DAT"), false), votedata::OpenResult::kOpened);
  EXPECT_EQ(files.votes.Open(dir.File("KIVOR2.DAT"), false), votedata::OpenResult::kOpened);
  editor::WriteStatistics(files, dir.File("KIVOR.TXT"), window);
  return dir.Read("KIVOR.TXT");
}

// Every line gets its CR LF, the last one too, so an empty string in the list stands for a blank
// line.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored counts drive the percentages, cut to whole numbers: 1 of 3 gives 33 and 2 of 3
    // gives 66, while -1 of -3 gives 33 again. "Zero total" keeps counts of 5 and 1 under a total
    // of 0, which the export must print as 0/0%.
    topics_ = {
        Topic("Best colour?", "Ann Author", {"Red", "Blue", "Green"}, {1, 2, 0}),
        Topic("Empty one", "Bob", {}),
        Topic("Landslide", "Cy", {"Only", "Other"}, {400, 0}),
        Topic("Zero total", "Di", {"A", "B"}, {5, 1}, /*total=*/0),
        Topic("|09Coded", "Ed", {"x"}, {-1}, /*total=*/-3),
    };
    // The names come from these records and the numbers from the topics, and the two need not
    // agree: "Landslide" counts 400 votes but has one voter, Pat.
    votes_ = {
        Vote(0, 2, "Zed"),  Vote(2, 1, "Pat"),
        Vote(0, 1, "Amy"),  Vote(0, 2, "Zed"),  // the same name twice on one choice
        Vote(0, 4, "Out"),                      // above the topic's choices
        Vote(9, 1, "Gone"),                     // no such topic
        Vote(0, 0, "Nil"),                      // no choice 0
        Vote(3, 1, "Q"),
    };
  }
  std::vector<TopicRecord> topics_;
  std::vector<VoteRecord> votes_;
  testsupport::TempDir dir_;
};

// A blank line follows the author and another closes the topic, so topic 2, which has no choices,
// shows two in a row.
const std::vector<std::string> kExpectedLines = {
    "Quillmar Voting Booth v1.22 Statistics",
    "",
    "Topic 1 - Best colour?",
    "Topic added by Ann Author.",
    "",
    "1. Red",
    "votes(1/33%)",
    "Users who voted on this choice: Amy ",
    "2. Blue",
    "votes(2/66%)",
    "Users who voted on this choice: Zed Zed ",
    "3. Green",
    "votes(0/0%)",
    "Users who voted on this choice: ",
    "",
    "Topic 2 - Empty one",
    "Topic added by Bob.",
    "",
    "",
    "Topic 3 - Landslide",
    "Topic added by Cy.",
    "",
    "1. Only",
    "votes(400/100%)",
    "Users who voted on this choice: Pat ",
    "2. Other",
    "votes(0/0%)",
    "Users who voted on this choice: ",
    "",
    "Topic 4 - Zero total",
    "Topic added by Di.",
    "",
    "1. A",
    "votes(0/0%)",
    "Users who voted on this choice: Q ",
    "2. B",
    "votes(0/0%)",
    "Users who voted on this choice: ",
    "",
    "Topic 5 - |09Coded",
    "Topic added by Ed.",
    "",
    "1. x",
    "votes(-1/33%)",
    "Users who voted on this choice: ",
    "",
};

TEST_F(ExportTest, WritesEveryTopicChoiceAndVoterByteForByte) {
  edtest::WriteDataFiles(dir_, topics_, votes_);
  // If the export wrote over the old file without cutting it, the tail of these 10000 bytes would
  // still follow the new text.
  dir_.Write("KIVOR.TXT", std::string(10000, 'x'));  // a longer earlier export is replaced
  EXPECT_EQ(Export(dir_), CrLf(kExpectedLines));
  EXPECT_EQ(Export(dir_), CrLf(kExpectedLines)) << "a second run gives the same file";
  EXPECT_EQ(dir_.Read("KIVOR1.DAT"), edtest::Bytes(topics_)) << "the data files are not changed";
  EXPECT_EQ(dir_.Read("KIVOR2.DAT"), edtest::Bytes(votes_));
}

// The numbers stay as in the full export because they are read from the topic records; only the
// name lists become empty.
TEST_F(ExportTest, WithoutVoteRecordsNoChoiceListsAName) {
  edtest::WriteDataFiles(dir_, topics_, {});
  std::vector<std::string> lines = kExpectedLines;
  for (auto& l : lines)
    if (l.starts_with("Users who voted")) l = "Users who voted on this choice: ";
  EXPECT_EQ(Export(dir_), CrLf(lines));
}

TEST_F(ExportTest, NoTopicsGiveTheHeadingOnly) {
  edtest::WriteDataFiles(dir_, {}, votes_);
  EXPECT_EQ(Export(dir_), CrLf({"Quillmar Voting Booth v1.22 Statistics", ""}));
}

TEST_F(ExportTest, ChoiceCountsOutsideTheRecordListAtMostItsTwentySlots) {
  // Both totals are 0, so each listed choice prints 0/0%. A count of 25 is cut to the 20 slots a
  // record has, and -4 lists nothing.
  topics_ = {Topic("Wide", "W", {"a"}, {}, 0, /*choiceCount=*/25),
             Topic("Negative", "N", {"b"}, {}, 0, /*choiceCount=*/-4)};
  // Choice 21 lies within the claimed 25 but past the last slot, so "Beyond" must not appear;
  // "None" votes on a topic that lists no choices.
  votes_ = {Vote(0, 20, "Last"), Vote(0, 21, "Beyond"), Vote(1, 1, "None")};
  edtest::WriteDataFiles(dir_, topics_, votes_);
  std::string text = Export(dir_);
  // Slot 20 has no text but is still listed with its voter, and topic 2 goes from its author
  // straight to the closing blank line.
  EXPECT_NE(text.find("20. \r\nvotes(0/0%)\r\nUsers who voted on this choice: Last \r\n\r\n"
                      "Topic 2 - Negative\r\nTopic added by N.\r\n\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("21. "), std::string::npos);
  EXPECT_EQ(text.find("Beyond"), std::string::npos);
  EXPECT_EQ(text.find("None"), std::string::npos);
}

TEST(ExportControlBytes, StoredTextsAreWrittenWithoutThem) {
  // A sysop reads KIVOR.TXT on a terminal: what a record carried must not run there.
  testsupport::TempDir dir;
  // ESC, BEL, DEL, 0x01 and the tab must go while the printable rest of each sequence stays. The
  // name with 0x01 is split into two literals because the B after it would be read as another hex
  // digit.
  edtest::WriteDataFiles(
      dir, {Topic("Ti\x1b]0;x\x07tle", "Au\x1b[2Jthor", {"C\x7fone", "|12two\x9b"}, {2, 1})},
      {Vote(0, 1, "Ann\x1b[5m"),
       Vote(0, 2,
            "\x01"
            "Bo\tb"),
       Vote(0, 1, "Cy")});
  const std::string expected = CrLf({
      "Quillmar Voting Booth v1.22 Statistics",
      "",
      "Topic 1 - Ti]0;xtle",
      "Topic added by Au[2Jthor.",
      "",
      "1. Cone",
      "votes(2/66%)",
      "Users who voted on this choice: Ann[5m Cy ",
      "2. |12two\x9b",  // pipe codes and code page 437 bytes stay as stored
      "votes(1/33%)",
      "Users who voted on this choice: Bob ",
      "",
  });
  for (std::size_t window : {std::size_t{1}, std::size_t{5}, editor::kNameWindowBytes}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(Export(dir, window), expected);
  }
}

// The file as the statistics are defined: every choice's voters found by a
// scan of the whole vote file.
std::string Reference(const std::vector<TopicRecord>& topics,
                      const std::vector<VoteRecord>& votes) {
  using text::IntToText;
  std::string s = "Quillmar Voting Booth v1.22 Statistics\r\n\r\n";
  for (std::size_t r = 0; r < topics.size(); ++r) {
    const TopicRecord& t = topics[r];
    s += "Topic " + IntToText(static_cast<int>(r) + 1) + " - " + t.title.Str() + "\r\n";
    s += "Topic added by " + t.author.Str() + ".\r\n\r\n";
    // The same limits the export must keep: 25 becomes 20 and -4 becomes 0, so the loop stays
    // inside the arrays.
    int count = std::clamp<int>(t.choiceCount, 0, 20);
    for (int i = 1; i <= count; ++i) {
      s += IntToText(i) + ". " + t.choices[static_cast<std::size_t>(i - 1)].Str() + "\r\n";
      int v = t.votes[static_cast<std::size_t>(i - 1)];
      // A total of 0 is handled apart since it cannot be a divisor. Otherwise the product is taken
      // before the integer division: 2 * 100 / 3 is 66, whereas 2 / 3 first would give 0.
      s += t.totalVotes == 0
               ? std::string("votes(0/0%)")
               : "votes(" + IntToText(v) + "/" + IntToText(v * 100 / t.totalVotes) + "%)";
      s += "\r\nUsers who voted on this choice: ";
      for (const VoteRecord& vote : votes)
        if (vote.topicIndex == r && vote.choiceNumber == i) s += vote.voterName.Str() + " ";
      s += "\r\n";
    }
    s += "\r\n";
  }
  return s;
}

TEST(ExportVoterWindows, AnySizeOfNameWindowGivesTheSameFile) {
  // Names of every length, straddling the window edges, over more topics than
  // a vote can name.
  std::mt19937 rng(20240601);
  std::vector<TopicRecord> topics;
  for (int t = 0; t < 260; ++t) {
    // From 0 to 20 choices, so topics without choices and full records both occur.
    int choices = static_cast<int>(rng() % 21);
    std::vector<std::string> texts;
    std::vector<std::int16_t> counts;
    for (int i = 0; i < choices; ++i) {
      texts.push_back("choice " + std::to_string(i + 1));
      counts.push_back(static_cast<std::int16_t>(rng() % 50));
    }
    topics.push_back(Topic("topic " + std::to_string(t), "someone", texts, counts));
  }
  std::vector<VoteRecord> votes;
  for (int v = 0; v < 1000; ++v) {
    // Lengths run from 0 to 36, the most a voter name holds, and the letter changes from vote to
    // vote so that a misplaced name shows.
    std::string name(rng() % 37, static_cast<char>('a' + v % 26));
    // Topic indexes stop at 255, so the last four of the 260 topics get no voters. Choices run
    // from 0 to 21, which includes numbers that no topic lists.
    votes.push_back(Vote(static_cast<int>(rng() % 256), static_cast<int>(rng() % 22), name));
  }
  testsupport::TempDir dir;
  edtest::WriteDataFiles(dir, topics, votes);
  const std::string expected = Reference(topics, votes);
  for (std::size_t window :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, editor::kNameWindowBytes}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(Export(dir, window), expected);
  }
}

TEST(ExportFailure, AKivorTxtThatCannotBeCreatedEndsWithTheRunTimeError) {
  testsupport::TempDir dir;
  edtest::WriteDataFiles(dir, {Topic("t", "a", {"c"})}, {});
  testsupport::ObserveProgramEnd observe;
  votedata::DataFiles files;
  // Both data files must open first, so that the missing directory of the output path is the only
  // thing left to fail.
  ASSERT_EQ(files.topics.Open(dir.File("KIVOR1.DAT"), false), votedata::OpenResult::kOpened);
  ASSERT_EQ(files.votes.Open(dir.File("KIVOR2.DAT"), false), votedata::OpenResult::kOpened);
  EXPECT_PROGRAM_END(editor::WriteStatistics(files, dir.File("no-such-dir/KIVOR.TXT")),
                     platform::kStatusFileNotFound);
}

}  // namespace
