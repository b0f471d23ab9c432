// "add a topic" as a caller uses it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using doortest::WaitForOutput;

// Five additions run in one session, and the stored records are read only after the door has quit.
// The first two leave nothing behind, so topics[0] to topics[2] come from the third, fourth and
// fifth additions.
TEST(AddTopic, TopicsWithOneAndTwentyChoicesAreStoredAndEmptyOnesDropped) {
  DoorFiles dir;
  const std::string longName = "Maximilian Alexander Fitzgerald-Bloomington";  // 43 characters
  dir.SetUpRemote(longName);
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  testsupport::Terminal& t = c.t;

  // An empty title: nothing is asked further, nothing stored.
  c.Choose(1);
  ASSERT_TRUE(t.WaitForText("Enter topic to vote on;"));
  t.Type("\r");
  // A title, then Enter at the first choice: dropped.
  c.Choose(1);
  // The first addition has already sent this prompt, so the wait is for its second appearance; the
  // count rises by one with each further addition.
  ASSERT_TRUE(WaitForOutput(t, "Enter topic to vote on;", 2));
  t.Type("Lunch?\r");
  ASSERT_TRUE(t.WaitForText("Enter choices (enter to end, max 20);"));
  ASSERT_TRUE(t.WaitForText("1: "));
  t.Type("\r");
  // One choice.
  c.Choose(1);
  ASSERT_TRUE(WaitForOutput(t, "Enter topic to vote on;", 3));
  t.Type("One choice\rOnly\r\r");
  // Twenty choices: the input ends by itself after the twentieth.
  c.Choose(1);
  ASSERT_TRUE(WaitForOutput(t, "Enter topic to vote on;", 4));
  // No empty Enter follows "c20", unlike in the shorter lists: if the door asked for a 21st
  // choice, the menu key sent next would land in that field.
  std::string keys = "Twenty\r";
  for (int i = 1; i <= 20; ++i) keys += "c" + std::to_string(i) + "\r";
  t.Type(keys);
  ASSERT_TRUE(WaitForOutput(t, "20: "));
  // A title of blanks is a title; a field takes at most 70 characters.
  c.Choose(1);
  ASSERT_TRUE(WaitForOutput(t, "Enter topic to vote on;", 5));
  // Five characters more than the field takes. The checks below expect 70 and a choice count of 1,
  // so the surplus must not spill into a second choice.
  t.Type("   \r" + std::string(75, 'x') + "\r\r");
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(doortest::Occurrences(c.Output(), "21: "), 0);

  std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 3u);
  const votedata::TopicRecord& one = topics[0];
  EXPECT_EQ(one.title.View(), "One choice");
  // Of the 43 characters the record keeps 36, which ends the name in "Fitzgerald-Bloo".
  EXPECT_EQ(one.author.View(), longName.substr(0, 36));
  EXPECT_EQ(one.choiceCount, 1);
  EXPECT_EQ(one.choices[0].View(), "Only");
  EXPECT_EQ(one.choices[1].View(), "");
  EXPECT_EQ(one.totalVotes, 0);
  for (int v : one.votes) EXPECT_EQ(v, 0);

  const votedata::TopicRecord& twenty = topics[1];
  EXPECT_EQ(twenty.title.View(), "Twenty");
  EXPECT_EQ(twenty.choiceCount, 20);
  for (int i = 1; i <= 20; ++i)
    EXPECT_EQ(twenty.choices[static_cast<std::size_t>(i - 1)].View(), "c" + std::to_string(i));

  EXPECT_EQ(topics[2].title.View(), "   ");
  EXPECT_EQ(topics[2].choiceCount, 1);
  EXPECT_EQ(topics[2].choices[0].View(), std::string(70, 'x'));
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 0);
}

TEST(AddTopic, AFullTopicListIsToldAndNothingIsStored) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopics({"Old", "Bob", {"a"}, {}}, 256);
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  c.Choose(1);
  ASSERT_TRUE(c.t.WaitForText("The topic list is full (256 topics)"));
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  // Looked at only once the key prompt is up, when a title prompt sent before it would already be
  // on the screen.
  EXPECT_FALSE(c.t.screen().Contains("Enter topic to vote on;"));
  c.t.Type(" ");
  ASSERT_TRUE(c.Quit());
  // 256 records of 1572 bytes, 402432 in all: a 257th record would make the file longer.
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 256L * 1572);
}

TEST(AddTopic, ANewTopicKeepsNothingOfTheTopicViewedBefore) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  // The title, author and first two choices are longer than the texts that replace them, and
  // choices 3 to 5 and two vote counts are filled too, so anything left over from this topic shows
  // up in the comparison at the end.
  dir.AddTopic({"An old question with a long title",
                "Somebody Else",
                {"A1", "B2", "C3", "D4", "E5"},
                {1, 0, 0, 0, 2}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  // Listing the old topic's choices reads it into the working record.
  c.Choose(2);
  ASSERT_TRUE(c.Next("Show choices from which topic?"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.t.WaitForText("[ press any key ]"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  c.Choose(1);
  ASSERT_TRUE(c.Next("Enter topic to vote on;"));
  c.t.Type("New\rx\ry\r\r");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());

  const std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 2u);
  // Assign writes only the length and the characters of the text, so the zeros set here remain
  // behind each text, in the unused choices and in the votes. View would hide stale bytes after a
  // text, which is why raw memory is compared.
  votedata::TopicRecord expected{};
  expected.title.Assign("New");
  expected.author.Assign("Ann Caller");
  expected.choices[0].Assign("x");
  expected.choices[1].Assign("y");
  expected.choiceCount = 2;
  // The whole record: empty slots 3 to 20, and no old bytes behind any text.
  EXPECT_EQ(std::memcmp(&topics[1], &expected, sizeof expected), 0)
      << "slot 4: " << topics[1].choices[3].View()
      << ", title field: " << std::string(topics[1].title.text.data(), topics[1].title.text.size());
}

}  // namespace
