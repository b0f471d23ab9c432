// "add a topic" as a caller uses it.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using doortest::WaitForOutput;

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
  std::string keys = "Twenty\r";
  for (int i = 1; i <= 20; ++i) keys += "c" + std::to_string(i) + "\r";
  t.Type(keys);
  ASSERT_TRUE(WaitForOutput(t, "20: "));
  // A title of blanks is a title; a field takes at most 70 characters.
  c.Choose(1);
  ASSERT_TRUE(WaitForOutput(t, "Enter topic to vote on;", 5));
  t.Type("   \r" + std::string(75, 'x') + "\r\r");
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(doortest::Occurrences(c.Output(), "21: "), 0);

  std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 3u);
  const votedata::TopicRecord& one = topics[0];
  EXPECT_EQ(one.title.View(), "One choice");
  EXPECT_EQ(one.author.View(), longName.substr(0, 36));
  EXPECT_EQ(one.choiceCount, 1);
  EXPECT_EQ(one.choices[0].View(), "Only");
  EXPECT_EQ(one.choices[1].View(), "");
  EXPECT_EQ(one.totalVotes, 0);
  for (int v : one.votes) EXPECT_EQ(v, 0);

  const votedata::TopicRecord& twenty = topics[1];
  EXPECT_EQ(twenty.title.View(), "Twenty");
  EXPECT_EQ(twenty.choiceCount, 20);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(twenty.choices[i - 1].View(), "c" + std::to_string(i));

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
  EXPECT_FALSE(c.t.screen().Contains("Enter topic to vote on;"));
  c.t.Type(" ");
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR1.DAT"), 256L * 1572);
}

}  // namespace
